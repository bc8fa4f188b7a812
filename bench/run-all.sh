#!/usr/bin/env bash
# Runs every benchmark: installs the peers, builds with the benchmarks on, and
# runs each area's run.sh. Every figure is printed as "BENCH <name> <value> <unit>";
# a ratio of ours to the peer's time has the unit x (below 1: faster than the peer).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${PARLIVO_BENCH_BUILD:-$ROOT/build-bench}"
bash "$ROOT/scripts/install-deps.sh" --bench
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DPARLIVO_BUILD_BENCH=ON -DPARLIVO_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j"${PARLIVO_BENCH_JOBS:-$(nproc)}" >/dev/null
for run in "$ROOT"/bench/*/run.sh; do
  echo "== $(basename "$(dirname "$run")")"
  BUILD="$BUILD" bash "$run"
done
