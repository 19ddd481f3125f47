#!/usr/bin/env bash
# Compile and link launcher of the fuzz targets: runs the build's own command with clang in
# place of the project's compiler, adding libFuzzer's coverage, ASan and UBSan.
#   clang-fuzz.sh compile|link PROJECT_CXX CLANGXX command...
set -euo pipefail
mode=$1 cxx=$2 clang=$3
shift 3
args=()
swapped=0
for a in "$@"; do
  if ((!swapped)) && [[ $a == "$cxx" ]]; then
    args+=("$clang")
    swapped=1
  else
    args+=("$a")
  fi
done
if [[ $mode == compile ]]; then
  args+=(-O1 -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined)
else
  args+=(-fsanitize=fuzzer,address,undefined)
fi
exec "${args[@]}"
