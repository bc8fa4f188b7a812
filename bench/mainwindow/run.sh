#!/usr/bin/env bash
# The main window on a 100,000-message mailbox, offscreen: selecting the
# mailbox until its rows are shown sorted by date, and re-sorting by subject,
# both against the core's open-and-list of the same file in the same run;
# searching every body for a word against grep -c over the same bodies.
set -euo pipefail
: "${BUILD:?set BUILD to the build folder}"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/parlivo-bench-main.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
QT_QPA_PLATFORM=offscreen "$BUILD/bench/mainwindow/bench_mainwindow" "$WORK" "${MAIN_BENCH_RECORDS:-100000}"
