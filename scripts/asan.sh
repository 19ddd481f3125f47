#!/usr/bin/env bash
# The whole suite, the e2e label included, under AddressSanitizer and UndefinedBehaviorSanitizer
# in a build folder of their own:
#   ./scripts/asan.sh            (BUILD_DIR=build-asan, JOBS=nproc; extra arguments go to ctest)
#   ASAN_BUILD_ONLY=1 ./scripts/asan.sh     builds without running
#   ASAN_TARGETS="e2e_tests" ./scripts/asan.sh -L e2e    builds only those targets
# The first error of either stops its test case, which then fails.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
build=${BUILD_DIR:-build-asan}
jobs=${JOBS:-$(nproc)}
# clang when it is there (its runtime comes with libclang-rt-14-dev), else the system compiler.
compilers=()
if command -v clang >/dev/null && command -v clang++ >/dev/null; then
  compilers=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
  lines=-gline-tables-only
else
  lines=-g1
fi
# Line tables are all a sanitizer report needs, and they keep the build folder a fraction of the
# size of full debug info; -O1 keeps the stacks close to the source.
flags="-fsanitize=address,undefined -fno-omit-frame-pointer"
export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
# -Werror as in ./test.sh: clang and the sanitizers warn where g++ did not, and such a warning
# fails this build too.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELUNE_WERROR=ON "${compilers[@]}" \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 $lines -DNDEBUG" \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 $lines -DNDEBUG" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$build" -j "$jobs" ${ASAN_TARGETS:+--target $ASAN_TARGETS}
[[ -n ${ASAN_BUILD_ONLY:-} ]] && exit 0
export ASAN_OPTIONS="halt_on_error=1 exitcode=67"
export UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1 exitcode=68"
# Leaks fail their test as well; scripts/lsan.supp names the libraries whose blocks are not ours.
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp print_suppressions=0"
cd "$build"
ctest -j "$jobs" --timeout 900 --output-on-failure "$@"
