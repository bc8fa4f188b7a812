#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, with the core library itself
# instrumented) and runs every target for SECONDS (default 60) on its corpus.
# Usage: scripts/fuzz.sh [SECONDS] [TARGET...]
#   FUZZ_BUILD=DIR   build folder (default build-fuzz)
#   FUZZ_JOBS=N      targets run side by side (default 1)
#   FUZZ_BUILD_JOBS=N  compile jobs (default: one per processor)
# Each target's new inputs go to DIR/corpus/<target> (seeded from
# tests/fuzz/corpus/<target>, which is only read); a crash input is kept in
# DIR/crashes/<target>/ and the script fails. Each target ends with one line:
#   FUZZ <target> execs=<N> cov=<C> ft=<F> corpus=<files> result=<ok|CRASH>
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${FUZZ_BUILD:-$ROOT/build-fuzz}"
SECONDS_PER_TARGET="${1:-60}"
shift || true
JOBS="${FUZZ_JOBS:-1}"
# Several targets write and fsync files per input: on a memory file system
# that costs nothing.
if [[ -z "${TMPDIR:-}" && -d /dev/shm && -w /dev/shm ]]; then
  export TMPDIR=/dev/shm
fi

command -v clang++ >/dev/null || { echo "clang is not installed (scripts/install-deps.sh)" >&2; exit 1; }
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DPARLIVO_FUZZ=ON -DPARLIVO_BUILD_UI=OFF -DPARLIVO_BUILD_TESTS=ON >/dev/null
cmake --build "$BUILD" --target fuzzers -j"${FUZZ_BUILD_JOBS:-$(nproc)}"

if [[ $# -gt 0 ]]; then
  targets=("$@")
else
  targets=()
  for src in "$ROOT"/tests/fuzz/fuzz_*.cpp; do targets+=("$(basename "$src" .cpp)"); done
fi

run_target() {
  local t="$1" exe="$BUILD/tests/fuzz/$1" work="$BUILD/corpus/$1" crashes="$BUILD/crashes/$1/"
  local seeds="$ROOT/tests/fuzz/corpus/$1" log="$BUILD/logs/$1.log"
  mkdir -p "$work" "$crashes" "$(dirname "$log")"
  local dirs=("$work")
  [[ -d "$seeds" ]] && dirs+=("$seeds")
  local rc=0
  "$exe" -max_total_time="$SECONDS_PER_TARGET" -print_final_stats=1 -timeout=30 -rss_limit_mb=2048 \
    -artifact_prefix="$crashes" "${dirs[@]}" >"$log" 2>&1 || rc=$?
  local done execs cov ft files result=ok
  done="$(grep -E '^#[0-9]+[[:space:]]+(DONE|pulse|NEW|REDUCE|INITED)' "$log" | tail -1 || true)"
  execs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
  cov="$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$done")"
  ft="$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$done")"
  files="$(find "$work" -type f | wc -l)"
  if [[ $rc -ne 0 ]]; then
    result=CRASH
    echo "=== $t failed (exit $rc); log $log; input kept in $crashes" >&2
    grep -E "ERROR|SUMMARY|runtime error|==[0-9]+==|#[0-9]+ 0x" "$log" | head -40 >&2 || true
  fi
  echo "FUZZ $t execs=${execs:-?} cov=${cov:-?} ft=${ft:-?} corpus=$files result=$result"
  [[ $rc -eq 0 ]]
}

failed=0
running=0
for t in "${targets[@]}"; do
  run_target "$t" &
  running=$((running + 1))
  if [[ $running -ge $JOBS ]]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
done
while [[ $running -gt 0 ]]; do
  wait -n || failed=1
  running=$((running - 1))
done
if [[ $failed -ne 0 ]]; then
  echo "fuzzing found crashes (see above)" >&2
  exit 1
fi
echo "every target ran ${SECONDS_PER_TARGET}s without a crash"
