#!/usr/bin/env bash
# Incoming-rule lookup with a body "contains" rule over N messages, against
# grep -i -F over the same body bytes (the physical limit of the search).
set -euo pipefail
BUILD="${BUILD:?set BUILD to the build directory}"
N="${N:-20000}"
TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
OUT="$("$BUILD/bench/rules/bench_rules" "$TMP" "$N")"
echo "$OUT" | grep '^BENCH'
ours=$(echo "$OUT" | awk '$1=="RAW" && $2=="body_rule_seconds" {print $3}')
cat "$TMP/bodies.txt" > /dev/null  # both read from the page cache
start=$(date +%s.%N)
grep -c -i -F "unsubscribe now" "$TMP/bodies.txt" > /dev/null || true
end=$(date +%s.%N)
awk -v o="$ours" -v s="$start" -v e="$end" 'BEGIN {
  peer = e - s; if (peer <= 0) peer = 1e-6;
  printf "BENCH rules_body_contains_vs_grep %.2f x\n", o / peer;
}'
