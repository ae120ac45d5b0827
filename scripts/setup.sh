#!/usr/bin/env bash
# Installs what building and testing need on a fresh Debian machine: the
# compilers, CMake and Ninja, GoogleTest and Google Benchmark, the libraries
# the platform layer and the tool use, and the outside tools that make and
# check reference data. Does nothing for packages already present.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev llvm binutils
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libpng-dev libxml2-dev libssl-dev
)
# Lists of further packages: extra-packages.txt always; with the argument
# "bench", also the peer tools the benchmark comparisons run.
lists=("$(dirname "$0")/extra-packages.txt")
[ "${1:-}" = "bench" ] && lists+=("$(dirname "$0")/bench-packages.txt")
for list in "${lists[@]}"; do
  [ -f "$list" ] || continue
  while read -r p; do
    [ -n "$p" ] && [ "${p#\#}" = "$p" ] && packages+=("$p")
  done < "$list"
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "setup: need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
