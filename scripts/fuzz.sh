#!/usr/bin/env bash
# Runs every fuzz target for longer than ctest does, a few at a time, and prints per target
# the executions, the coverage reached and whether it ran clean.
#
#   scripts/fuzz.sh [SECONDS] [TARGET REGEX]      (300 s, all targets)
#
# BUILD_DIR picks the build folder (build), JOBS how many targets run at once (3). Each
# target's log, and the input of a fault, stay in $BUILD_DIR/fuzz-runs/<target>/; what a run
# finds new is added to the target's corpus in the build. The build records its targets in
# $BUILD_DIR/fuzz-targets/.
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-300}
filter=${2:-.}
build=${BUILD_DIR:-build}
jobs=${JOBS:-3}
runs=$(realpath -m "$build/fuzz-runs")
shopt -s nullglob
manifests=()
for m in "$build"/fuzz-targets/*.txt; do
  [[ $(basename "$m" .txt) =~ $filter ]] && manifests+=("$(realpath "$m")")
done
((${#manifests[@]})) || { echo "fuzz: no fuzz targets in $build/fuzz-targets (build first)" >&2; exit 2; }

run_one() {
  local manifest=$1 name bin args dir a
  name=$(basename "$manifest" .txt)
  { read -r bin; read -r args; } <"$manifest"
  dir=$runs/$name
  rm -rf "$dir"
  mkdir -p "$dir/corpus"
  # A target recorded without a corpus of its own grows one here.
  local corpus="$dir/corpus"
  for a in $args; do [[ -d $a ]] && corpus=""; done
  # shellcheck disable=SC2086
  (cd "$dir" && QT_QPA_PLATFORM=offscreen VELUNE_TESTING=1 "$bin" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$dir/" $args $corpus) >"$dir/log" 2>&1
  echo $? >"$dir/rc"
}
export -f run_one
export seconds runs

echo "fuzz: ${#manifests[@]} targets, $seconds s each, $jobs at a time"
printf '%s\n' "${manifests[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$1"' _ {}

status=0
printf '%-32s %14s %8s %8s  %s\n' target executions cov ft result
for m in "${manifests[@]}"; do
  name=$(basename "$m" .txt)
  dir=$runs/$name
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$dir/log" | tail -1 | cut -d' ' -f2)
  ft=$(grep -o 'ft: [0-9]*' "$dir/log" | tail -1 | cut -d' ' -f2)
  if [[ $(cat "$dir/rc") == 0 ]]; then
    result=clean
  else
    result="FAULT: $dir/log"
    status=1
  fi
  printf '%-32s %14s %8s %8s  %s\n' "$name" "${execs:-?}" "${cov:-?}" "${ft:-?}" "$result"
done
exit $status
