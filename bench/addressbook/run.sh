#!/bin/sh
# Address completion on 20,000 contacts. Peer: grep reading the same file
# for the same e-mail keys (the physical limit of reading it).
set -e
BUILD=${BUILD:-build}
BIN="$BUILD/bench/addressbook/bench_addressbook"
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
FILE="$TMP/Big.mcg"
set -- $("$BIN" "$FILE")
START=$1; LOAD=$2; COMPLETE=$3; CLOSE=$4
T0=$(date +%s%N)
grep -i -e '^email=' -e '^secondaryemail=' "$FILE" > /dev/null
T1=$(date +%s%N)
GREP=$(awk -v a="$T0" -v b="$T1" 'BEGIN { printf "%f", (b - a) / 1e6 }')
echo "BENCH addressbook_loader_start_20k $START ms"
echo "BENCH addressbook_load_20k $LOAD ms"
echo "BENCH addressbook_grep_same_file $GREP ms"
echo "BENCH addressbook_load_vs_grep $(awk -v a="$LOAD" -v b="$GREP" 'BEGIN { printf "%f", a / b }') x"
echo "BENCH addressbook_completion_20k $COMPLETE ms"
echo "BENCH addressbook_close_while_loading $CLOSE ms"
