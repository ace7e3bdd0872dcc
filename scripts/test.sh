#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test layer through CTest:
# the host's GoogleTest suites, the app logic under node's test runner, and the
# end-to-end flows in Chromium against the real host.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure
