#!/usr/bin/env bash
# Installs with apt-get what the build, the tests and the demo need and a
# fresh Debian 12 machine lacks. Installs nothing that is already there.
set -euo pipefail

# Build tools (clang with its sanitizer and libFuzzer runtimes, which it only
# recommends, for the fuzz targets), then the peer programs the tests check
# our files with.
packages=(g++ clang libclang-rt-14-dev cmake ninja-build googletest libgtest-dev libbenchmark-dev crashmail jamnntpd
          zip unzip arj arc lhasa unrar-free p7zip-full binkd)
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
