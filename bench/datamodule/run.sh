#!/usr/bin/env bash
# Data module at 100,000 messages: time per add (start and end), key
# generation, and adds + write-back against cat + fsync of the same record
# bytes (the physical limit of storing them).
set -euo pipefail
BUILD="${BUILD:?set BUILD to the build directory}"
N="${N:-100000}"
TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
OUT="$("$BUILD/bench/datamodule/bench_datamodule" "$TMP" "$N")"
echo "$OUT" | grep '^BENCH'
add_s=$(echo "$OUT" | awk '$1=="RAW" && $2=="add_seconds" {print $3}')
close_s=$(echo "$OUT" | awk '$1=="RAW" && $2=="close_seconds" {print $3}')
start=$(date +%s.%N)
cat "$TMP/records.bin" > "$TMP/peer.out"
sync "$TMP/peer.out"
end=$(date +%s.%N)
awk -v a="$add_s" -v c="$close_s" -v s="$start" -v e="$end" 'BEGIN {
  peer = e - s; if (peer <= 0) peer = 1e-6;
  printf "BENCH datamodule_close_vs_cat %.2f x\n", c / peer;
  printf "BENCH datamodule_add_and_close_vs_cat %.2f x\n", (a + c) / peer;
}'
