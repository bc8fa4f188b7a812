#!/usr/bin/env bash
# Installs the dependencies, builds with AddressSanitizer and UBSan, and runs
# every test (unit, UI offscreen, integration against real servers on loopback,
# fuzz corpus replays) with ctest. The benchmarks are built too (not run), so
# a change that breaks one is found here rather than at the next measurement.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${PARLIVO_TEST_BUILD:-$ROOT/build-test}"
bash "$ROOT/scripts/install-deps.sh" --bench
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Debug -DPARLIVO_SANITIZE=ON -DPARLIVO_BUILD_BENCH=ON
cmake --build "$BUILD" -j"$(nproc)"
cd "$BUILD"
# Qt and fontconfig keep caches for the life of the process; leak reports
# from them say nothing about our code.
export LSAN_OPTIONS="suppressions=$ROOT/tests/lsan.supp:print_suppressions=0"
export QT_QPA_PLATFORM=offscreen
ctest --output-on-failure -j"$(nproc)" --timeout 900 "$@"
