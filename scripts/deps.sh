#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks for building, running and testing.
# Usage: scripts/deps.sh [build|test]   (build: compiler and libraries only)
set -euo pipefail
cd "$(dirname "$0")/.."
want=(cmake g++ make libboost-dev nlohmann-json3-dev)
if [ "${1:-test}" = test ]; then
  want+=(libgtest-dev nodejs npm chromium wine wine64 g++-mingw-w64-x86-64 nsis)
fi
missing=()
for p in "${want[@]}"; do
  # Node may come from another source than Debian's package (it then brings npm itself).
  case "$p" in
    nodejs) command -v node >/dev/null 2>&1 && continue ;;
    npm) command -v npm >/dev/null 2>&1 && continue ;;
  esac
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
if [ "${1:-test}" = test ] && { [ ! -d node_modules/playwright-core ] || [ ! -d node_modules/csv-parse ]; }; then
  npm ci --no-audit --no-fund
fi
