#!/usr/bin/env bash
# Makes sure Debian packages are installed: those named on the command line, or
# else the ones the build and the tests need. As root it installs what is
# missing; otherwise it prints the exact command and fails.
set -euo pipefail
if [[ $# -gt 0 ]]; then
  packages=("$@")
else
  packages=(cmake make g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev
            libvterm-dev libopenmpt-dev libsdl2-dev openmpt123
            zsh fish  # shells the command interpreter is tested with
            clang libclang-rt-14-dev)  # the fuzz targets (libFuzzer)
fi
missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0
if [[ $(id -u) -eq 0 ]]; then
  echo "Installing missing packages: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" </dev/null
else
  echo "Missing Debian packages. Install them with:"
  echo "  sudo apt-get install ${missing[*]}"
  exit 1
fi
