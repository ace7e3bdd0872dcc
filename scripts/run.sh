#!/usr/bin/env bash
# Builds the host and starts it; it opens the profile chooser in a browser window.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh build
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target norvane -j"$(nproc)"
exec build/norvane
