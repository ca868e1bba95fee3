#!/usr/bin/env bash
# Builds ZARVO2, lays out a small demo node in demo/node and runs a Toss on it.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --target ZARVO2 make_demo_node

node="$PWD/demo/node"
rm -rf "$node"
mkdir -p "$node"
build/tools/make_demo_node "$node"

echo
echo "Running: ZARVO=$node/ build/ZARVO2 Toss"
status=0
ZARVO="$node/" build/ZARVO2 Toss || status=$?
echo
echo "ZARVO2 ended with exit code $status. Its log, $node/zarvo.log:"
cat "$node/zarvo.log"
exit "$status"
