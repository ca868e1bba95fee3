#!/usr/bin/env bash
# Builds ZARVO2 and MUDREY2, lays out a small demo node in demo/node, runs a
# Toss on it and then the maintenance of its message base.
# It builds in build-demo, without the tests, so that it needs only what
# tools/install-deps.sh demo installs.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh demo

build=build-demo
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARVO_TESTS=OFF -DZARVO_BENCH=OFF
cmake --build "$build" --target ZARVO2 MUDREY2 make_demo_node make_demo_packets

node="$PWD/demo/node"
rm -rf "$node"
mkdir -p "$node"
"$build"/tools/make_demo_node "$node"
"$build"/tools/make_demo_packets "$node/inbound"

echo
echo "Running: ZARVO=$node/ $build/ZARVO2 Toss"
status=0
ZARVO="$node/" "$build"/ZARVO2 Toss || status=$?
echo
echo "ZARVO2 ended with exit code $status. Its log, $node/zarvo.log:"
cat "$node/zarvo.log"
echo
echo "Where the mail went:"
echo "- Hudson message base ($node/msgbase): board 1 the DEMO.HUDSON message, board 3 the bad message, board 4 the duplicate"
ls -l "$node/msgbase"
echo "- JAM base of DEMO.JAM:"
ls -l "$node/jam"
echo "- netmail for the SysOp:"
ls -l "$node/netmail"
echo "- echomail for the other link 2:5020/2: a zip bundle in the outbound and the flow file that names it for the mailer:"
ls -lR "$node/outbound"
cat "$node"/outbound/*.?lo 2>/dev/null || true
echo "- the unknown area, offered as a new area in Zarvo.BDE:"
ls -l "$node"/[Zz][Aa][Rr][Vv][Oo].[Bb][Dd][Ee]
echo "- the toss summary, $node/summary.log:"
cat "$node/summary.log"
[ "$status" -eq 0 ] || exit "$status"

# The nightly maintenance of a SysOp's batch. This node has no BBS, so no
# LASTREAD.BBS: no user has read anything.
echo
for command in "Stat" "Maint /D /N /P /B"; do
  echo "Running: ZARVO=$node/ $build/MUDREY2 $command"
  # shellcheck disable=SC2086 # the command's words are separate arguments
  ZARVO="$node/" "$build"/MUDREY2 $command || status=$?
  [ "$status" -eq 0 ] || break
done
echo
echo "MUDREY2 ended with exit code $status. Its lines in $node/zarvo.log:"
sed -n '/Zarvo\/2 1.60 - STAT/,$p' "$node/zarvo.log"
echo "- the maintained Hudson base, with the old files kept as *.BAK:"
ls -l "$node/msgbase"
exit "$status"
