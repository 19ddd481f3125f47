#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
./scripts/check-layers.py --self-test; ./scripts/check-layers.py
build=${BUILD_DIR:-build}
export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
jobs=${JOBS:-$(nproc)}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs"
(cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 600 "$@")
# A whole run: ./run.sh brings up the back end and the client; then the installed client and the
# Debian package. Skipped when ctest is given a filter.
if (($# == 0)); then
  ./scripts/run-smoke.sh "$build"
  ./scripts/check-install.sh "$build"
fi
