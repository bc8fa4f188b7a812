#!/usr/bin/env bash
# The long crash run: many SIGKILLs at random moments of checkpoints,
# closes, appending commits and packs. BUILD is the build directory
# (default: build); ROUNDS the number of kills per test (default 500).
set -euo pipefail
BUILD="${BUILD:-build}"
PARLIVO_KILL_ROUNDS="${ROUNDS:-500}" "$BUILD/tests/reliability/reliability_test" \
  --gtest_filter='KillTest.AKillWhileWritingLeavesTheOldOrTheNewContainer:KillTest.AKillDuringAppendingCommitsAndPacksLeavesTheLastOrTheNextState'
