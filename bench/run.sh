#!/bin/sh
# Runs every benchmark in one go: generates the documents (once), then the host's save and
# load figures, then the app in headless Chromium against the real host. Prints figures and
# ratios; never fails on a time.
#   bench/run.sh            (build dir: build-perf, or set BUILD_DIR)
set -e
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build-perf}
DOCS=bench/out/docs
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD_DIR" -j2 --target norvane host_bench >/dev/null
if [ ! -f "$DOCS/limits.json" ]; then node bench/gen.js "$DOCS"; fi
echo "Machine: $(grep -m1 'model name' /proc/cpuinfo 2>/dev/null | cut -d: -f2 | sed 's/^ //'), $(nproc) cores, $(free -g 2>/dev/null | awk '/Mem:/{print $2}') GB"
echo "Limits: $(cat "$DOCS/limits.json")"
echo
"$BUILD_DIR/host_bench" bench/out "$DOCS"/sales-1000.json "$DOCS"/sales-10000.json "$DOCS"/sales-55000.json "$DOCS"/sales-90000.json
echo
NORVANE_BIN="$PWD/$BUILD_DIR/norvane" node bench/app_bench.js "$DOCS"
