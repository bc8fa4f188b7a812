#!/usr/bin/env bash
# Store benchmarks: item compression against LZ4 and zlib level 1 on the same
# generated mail corpus, a 100,000-record mailbox against cat, the bytes a
# commit writes against the bytes it changes, the window's longest stall
# while the idle checkpoint commits one read mark, and commits on the real
# sending and retrieval paths (commit_servers.sh).
set -euo pipefail
: "${BUILD:?set BUILD to the build folder}"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/parlivo-bench-store.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
"$BUILD/bench/store/bench_store_compression"
"$BUILD/bench/store/bench_store_mailbox" "$WORK" "${STORE_BENCH_RECORDS:-100000}"
"$BUILD/bench/store/bench_store_commit" bytes "$WORK" "${STORE_BENCH_RECORDS:-100000}"
QT_QPA_PLATFORM=offscreen "$BUILD/bench/store/bench_store_mark_read" "$WORK/window" "${STORE_BENCH_RECORDS:-100000}"
BUILD="$BUILD" bash "$(dirname "$0")/commit_servers.sh"
