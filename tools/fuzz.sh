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

# Runs one target on a copy of its seeds; its log and exit status are kept
# in its run directory, its findings in $findings.
fuzz_target() {
  local target=$1 run=$2 status=0 options=()
  case $target in
    # SEEN-BY and PATH lines of some hundred entries, which outgrow their fields.
    seenby_path) options+=(-max_len=16384) ;;
  esac
  cp -r "tests/fuzz/corpus/$target" "$run/corpus"
  TMPDIR=$run "$build"/tests/fuzz/"$target"_fuzz "$run/corpus" -dict=tests/fuzz/fuzz.dict \
      -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -artifact_prefix="$findings/$target-" \
      -print_final_stats=1 "${options[@]}" >"$run/log" 2>&1 || status=$?
  echo "$status" >"$run/status"
}

# The targets run side by side, one on each core; each still runs for the
# seconds given.
for number in "${!targets[@]}"; do
  target=${targets[$number]}
  run=$work/$number
  mkdir -p "$run"
  if [ ! -d "tests/fuzz/corpus/$target" ]; then
    echo "fuzz: $target has no seed corpus in tests/fuzz/corpus/$target" >&2
    echo 1 >"$run/status"
    continue
  fi
  while [ "$(jobs -rp | wc -l)" -ge "$(nproc)" ]; do wait -n || true; done
  echo "fuzz: $target for $seconds s"
  fuzz_target "$target" "$run" &
done
wait

failed=()
for number in "${!targets[@]}"; do
  target=${targets[$number]}
  run=$work/$number
  if [ "$(cat "$run/status")" != 0 ]; then
    [ -f "$run/log" ] && tail -n 60 "$run/log" >&2
    failed+=("$target")
    continue
  fi
  echo "fuzz: $target"
  grep -E '^stat::number_of_executed_units|^Done ' "$run/log" || true
done

passed=$((${#targets[@]} - ${#failed[@]}))
echo "fuzz: ${passed} passed, ${#failed[@]} failed"
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: failed: ${failed[*]} (inputs in $findings)" >&2
  exit 1
fi
