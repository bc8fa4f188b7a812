#!/bin/sh
# Quoting a 400,000-line message for a reply (read, quote, join). Peer: sed
# putting ">" in front of every line of the same file, the plain limit of
# the work.
set -e
BUILD=${BUILD:-build}
BIN="$BUILD/bench/compose/bench_compose"
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
FILE="$TMP/long.txt"
set -- $("$BIN" "$FILE")
OURS=$1
BEST=""
for i in 1 2 3 4 5; do
  T0=$(date +%s%N)
  sed 's/^/>/' "$FILE" > "$TMP/quoted.txt"
  T1=$(date +%s%N)
  MS=$(awk -v a="$T0" -v b="$T1" 'BEGIN { printf "%f", (b - a) / 1e6 }')
  BEST=$(awk -v a="$BEST" -v b="$MS" 'BEGIN { if (a == "" || b < a) print b; else print a }')
done
echo "BENCH compose_quote_reply_400k $OURS ms"
echo "BENCH compose_sed_quote_400k $BEST ms"
echo "BENCH compose_quote_vs_sed $(awk -v a="$OURS" -v b="$BEST" 'BEGIN { printf "%f", a / b }') x"
