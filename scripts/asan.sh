#!/usr/bin/env bash
# The whole suite, the e2e label included, under AddressSanitizer and UndefinedBehaviorSanitizer
# in a build folder of their own:
#   ./scripts/asan.sh            (BUILD_DIR=build-asan, JOBS=nproc; extra arguments go to ctest)
# The first error of either stops its test case, which then fails.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-asan}
jobs=${JOBS:-$(nproc)}
flags="-fsanitize=address,undefined -fno-omit-frame-pointer"
export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$build" -j "$jobs"
export ASAN_OPTIONS="halt_on_error=1 exitcode=67"
export UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1 exitcode=68"
cd "$build"
ctest -j "$jobs" --timeout 900 --output-on-failure "$@"
