#!/usr/bin/env bash
# Installs with apt-get what a fresh Debian 12 machine lacks for one purpose,
# and nothing that is already there:
#   install-deps.sh demo   building ZARVO2 and running the demo (tools/demo.sh)
#   install-deps.sh test   building everything and running every test
#                          (tools/test.sh), with the peer programs the tests
#                          check our files with
# Installing binkd and jamnntpd on Debian enables and starts their services.
set -euo pipefail

# The build tools, and zip, which makes the demo's bundle.
demo_packages=(g++ cmake ninja-build zip)
# The build tools with the test and benchmark libraries, then the peers:
# crashmail (packets), jamnntpd (JAM bases), binkd (bundles and flow files)
# and the archivers; tmux runs the configuration program's screens; strace
# records the mail processor's system calls for the test of what a commit
# puts on disk.
# clang with its sanitizer and libFuzzer runtimes (which it only recommends)
# builds the fuzz targets.
test_packages=(g++ clang libclang-rt-14-dev cmake ninja-build googletest libgtest-dev libbenchmark-dev
               crashmail jamnntpd binkd zip unzip arj arc lhasa unrar-free p7zip-full tmux strace)

usage="usage: $0 demo|test"
[ $# -le 1 ] || { echo "$usage" >&2; exit 2; }
case "${1:-}" in
  demo) packages=("${demo_packages[@]}") ;;
  test) packages=("${test_packages[@]}") ;;
  -h|--help) echo "$usage"; exit 0 ;;
  *) echo "$usage" >&2; exit 2 ;;
esac

missing=()
for package in "${packages[@]}"; do
  dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
