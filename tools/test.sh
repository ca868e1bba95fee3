#!/usr/bin/env bash
# Builds everything and runs every test. With --sanitize the tests are built
# and run under AddressSanitizer and UndefinedBehaviorSanitizer instead (see
# tools/build.sh for the two builds).
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
if [ "${1:-}" = "--sanitize" ]; then
  build=build-sanitize
fi
tools/build.sh "$@"
# Most tests spend their time waiting for the programs they start (their
# syncs, their locks, their ends), so three run at once on each core.
ctest --test-dir "$build" --output-on-failure -j "$((3 * $(nproc)))"
