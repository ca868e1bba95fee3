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
# The tests' nodes live in memory where it can be had: the programs sync
# what they write, which on a disk is most of a test's time.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export TMPDIR=/dev/shm
fi
# Under AddressSanitizer a freed block waits in a quarantine of 16 MB before
# it is used again, not 256 MB: more than any program the tests start frees
# in one stretch, and the thousands of short runs fault in fewer fresh pages.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=16}
# Many tests wait for the programs they start (their locks, their ends), so
# three run at once on each core.
ctest --test-dir "$build" --output-on-failure -j "$((3 * $(nproc)))"
