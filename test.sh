#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
./scripts/check-layers.py --self-test; ./scripts/check-layers.py
build=${BUILD_DIR:-build}
export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
jobs=${JOBS:-$(nproc)}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELUNE_WERROR=ON >/dev/null
cmake --build "$build" -j "$jobs"
(cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 600 "$@")
# ctest runs each case alone; a developer runs a test binary whole, where a case that leaves
# state behind fails the ones after it.
JOBS=$jobs ./scripts/run-test-binaries.sh "$build"
# A whole run: ./run.sh brings up the back end and the client; then the installed client and the
# Debian package. Skipped when ctest is given a filter.
if (($# == 0)); then
  ./scripts/run-smoke.sh "$build"
  ./scripts/check-install.sh "$build"
fi
