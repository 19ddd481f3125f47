#!/usr/bin/env bash
# The IM and session tests under ThreadSanitizer, in a build folder of their own:
#   ./scripts/tsan.sh            (BUILD_DIR=build-tsan, JOBS=nproc)
# Races inside Qt's own locks and event queues are not ours to fix; scripts/tsan.supp names them.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-tsan}
jobs=${JOBS:-$(nproc)}
export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELUNE_WERROR=ON \
  -DCMAKE_C_FLAGS=-fsanitize=thread -DCMAKE_CXX_FLAGS=-fsanitize=thread \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread >/dev/null
cmake --build "$build" -j "$jobs" --target im_tests sessions_tests
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 suppressions=$PWD/scripts/tsan.supp"
# Each test case runs in its own process, as in the ordinary run; a race fails its case.
cd "$build"
ctest -L '^(im|sessions)$' -E 'fuzz|bench' -j "$jobs" --timeout 600 --output-on-failure
