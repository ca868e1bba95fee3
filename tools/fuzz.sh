#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz/ with clang in build-sanitize,
# the sanitizer build of tools/build.sh --sanitize (the code they reach
# instrumented for them, under AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs each for the seconds given, 20 by default, on a copy of its seed
# corpus tests/fuzz/corpus/<target>/ (what it adds is thrown away), with the
# options a target needs of its own (below). Fails when a target crashes,
# hangs, leaks or meets undefined behaviour; the input that did it is kept in
# build-sanitize/findings/.
#
#   tools/fuzz.sh [seconds-per-target] [target ...]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-20}
[ $# -gt 0 ] && shift
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in tests/fuzz/*_fuzz.cpp; do
    name=$(basename "$source" .cpp)
    targets+=("${name%_fuzz}")
  done
fi

build=build-sanitize
tools/build.sh --sanitize

# The targets' files go to memory where it can be had (a toss syncs often),
# under short paths: the configuration keeps 47 characters of a path.
parent=${TMPDIR:-/tmp}
[ -d /dev/shm ] && [ -w /dev/shm ] && parent=/dev/shm
work=$(mktemp -d "$parent/zf.XXXXXX")
trap 'rm -rf "$work"' EXIT
findings=$PWD/$build/findings
mkdir -p "$findings"

failed=()
number=0
for target in "${targets[@]}"; do
  seeds=tests/fuzz/corpus/$target
  if [ ! -d "$seeds" ]; then
    echo "fuzz: $target has no seed corpus in $seeds" >&2
    failed+=("$target")
    continue
  fi
  number=$((number + 1))
  run=$work/$number
  mkdir -p "$run"
  cp -r "$seeds" "$run/corpus"
  options=()
  case $target in
    # SEEN-BY and PATH lines of some hundred entries, which outgrow their fields.
    seenby_path) options+=(-max_len=16384) ;;
  esac
  echo "fuzz: $target for $seconds s"
  if ! TMPDIR=$run "$build"/tests/fuzz/"$target"_fuzz "$run/corpus" -dict=tests/fuzz/fuzz.dict \
      -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -artifact_prefix="$findings/$target-" \
      -print_final_stats=1 "${options[@]}" >"$run/log" 2>&1; then
    tail -n 60 "$run/log" >&2
    failed+=("$target")
  fi
  grep -E '^stat::number_of_executed_units|^Done ' "$run/log" || true
done

passed=$((${#targets[@]} - ${#failed[@]}))
echo "fuzz: ${passed} passed, ${#failed[@]} failed"
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: failed: ${failed[*]} (inputs in $findings)" >&2
  exit 1
fi
