#!/usr/bin/env bash
# Installs what the project needs, checks that includes and links point down the
# library order, builds the test build (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs the whole suite, the backup round trips with their
# summaries.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" -eq 0 ]; then
  scripts/install-deps.sh
else
  sudo scripts/install-deps.sh
fi

python3 scripts/check-directions.py

build=build/test
jobs=$(nproc)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPARVOX_SANITIZE=ON -DPARVOX_BUILD_TESTS=ON
cmake --build "$build" --parallel "$jobs"
cd "$build"
# The backup round trips print what they backed up, removed, restored and refused, which a
# passing test's output does not show: they run on their own, verbosely, after the others.
round_trips='^engine_tasks\.BackupRoundTripTest$'
status=0
ctest --output-on-failure --no-tests=error --parallel "$jobs" -E "$round_trips" || status=$?
ctest --output-on-failure --no-tests=error --verbose -R "$round_trips" || status=$?
exit "$status"
