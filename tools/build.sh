#!/usr/bin/env bash
# Installs what the tests need and the machine lacks, then builds everything:
#   tools/build.sh             with g++, optimised, the benchmarks included,
#                              in build
#   tools/build.sh --sanitize  with clang under AddressSanitizer and
#                              UndefinedBehaviorSanitizer, the libFuzzer
#                              targets included, in build-sanitize
# Both keep line tables as their debug information: enough for the
# backtraces of a debugger and of the sanitizers, at a fraction of the time
# that full debug information takes to build.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh test

case "${1:-}" in
  "")
    build=build
    options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")
    ;;
  --sanitize)
    build=build-sanitize
    # -O1: the sanitized code runs much faster than at -O0 and the reports
    # keep their lines.
    export CC=clang CXX=clang++
    options=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DZARVO_FUZZ=ON -DZARVO_BENCH=OFF)
    ;;
  *)
    echo "usage: $0 [--sanitize]" >&2
    exit 2
    ;;
esac

cmake -S . -B "$build" -G Ninja "${options[@]}"
cmake --build "$build"
