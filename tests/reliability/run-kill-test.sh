#!/usr/bin/env bash
# The long crash run: many SIGKILLs at random moments of checkpoints and
# closes. BUILD is the build directory (default: build); ROUNDS the number
# of kills (default 500).
set -euo pipefail
BUILD="${BUILD:-build}"
PARLIVO_KILL_ROUNDS="${ROUNDS:-500}" "$BUILD/tests/reliability/reliability_test" \
  --gtest_filter='KillTest.AKillWhileWritingLeavesTheOldOrTheNewContainer'
