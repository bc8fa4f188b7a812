#!/usr/bin/env bash
# Store benchmarks: item compression against LZ4 and zlib level 1 on the same
# generated mail corpus, and a 100,000-record mailbox against cat.
set -euo pipefail
: "${BUILD:?set BUILD to the build folder}"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/parlivo-bench-store.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
"$BUILD/bench/store/bench_store_compression"
"$BUILD/bench/store/bench_store_mailbox" "$WORK" "${STORE_BENCH_RECORDS:-100000}"
