#!/usr/bin/env bash
# Builds the Windows program and its installer on Debian:
#   <build-dir>/norvane.exe         the host, one self-contained GUI program (no DLLs beyond Windows' own)
#   <build-dir>/Norvane-Setup.exe   the installer (Program Files, Start-menu and desktop shortcuts)
# Usage: scripts/build-windows.sh [--no-install] [build-dir]     (default build-dir: build-win)
# Installs the MinGW-w64 cross compiler, NSIS and the header libraries with apt when they are
# missing, unless --no-install is given (then a missing NSIS only skips the installer).
set -euo pipefail
cd "$(dirname "$0")/.."

install=yes
if [ "${1:-}" = --no-install ]; then install=no; shift; fi
build="${1:-build-win}"

want=(cmake make g++-mingw-w64-x86-64 libboost-dev nlohmann-json3-dev nsis)
missing=()
for p in "${want[@]}"; do dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p"); done
if [ ${#missing[@]} -gt 0 ] && [ "$install" = yes ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi

cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)"
exe="$(cd "$build" && pwd)/norvane.exe"

if command -v makensis >/dev/null 2>&1; then
  version="$(sed -n 's/^ *"version": *"\([0-9.]*\)".*/\1/p' package.json | head -n1)"
  makensis -V2 -DEXE="$exe" -DOUTFILE="$(dirname "$exe")/Norvane-Setup.exe" -DVERSION="${version:-1.0.0}" \
    installer/norvane.nsi
  echo "Built $exe and $(dirname "$exe")/Norvane-Setup.exe"
else
  echo "Built $exe (makensis not found: no installer)"
fi
