#!/usr/bin/env bash
# Runs the built tests again and again on a loaded machine and prints, for each test, how many
# of its runs failed. A test that passes alone but fails here waits on time or races.
#
#   scripts/stress-tests.sh [-n REPEATS] [-j JOBS] [--cores N] [--no-hog] [--all] [-- CTEST ARGS]
#
#   -n REPEATS  ctest --repeat until-fail:REPEATS (a test stops at its first failure); 5
#   -j JOBS     tests at once; the number of cores used
#   --cores N   ctest and the hogs pinned to the first N cores with taskset
#   --no-hog    no stress-ng beside the tests
#   --all       every test in the table, not only those that failed
# Anything after -- goes to ctest, e.g. `-- -L core` or `-- -E e2e`. BUILD_DIR picks the build
# folder (build). The whole ctest output is kept in $BUILD_DIR/stress-tests.log.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
repeats=5
jobs=""
cores=""
hog=1
all=0
while (($#)); do
  case $1 in
    -n) repeats=$2; shift 2 ;;
    -j) jobs=$2; shift 2 ;;
    --cores) cores=$2; shift 2 ;;
    --no-hog) hog=0; shift ;;
    --all) all=1; shift ;;
    --) shift; break ;;
    *) echo "stress-tests: unknown argument $1" >&2; exit 2 ;;
  esac
done
[[ -d $build ]] || { echo "stress-tests: no build folder $build (run ./test.sh or cmake first)" >&2; exit 2; }

pin=()
used=$(nproc)
if [[ -n $cores ]]; then
  pin=(taskset -c "0-$((cores - 1))")
  used=$cores
fi
jobs=${jobs:-$used}

hog_pid=""
stop_hog() {
  if [[ -n $hog_pid ]]; then
    kill "$hog_pid" 2>/dev/null || true
    wait "$hog_pid" 2>/dev/null || true
    hog_pid=""
  fi
}
trap stop_hog EXIT
if ((hog)); then
  command -v stress-ng >/dev/null || { echo "stress-tests: stress-ng is missing (scripts/install-deps.sh)" >&2; exit 2; }
  # One busy worker per core the tests may use, for as long as the run lasts.
  "${pin[@]}" stress-ng --cpu "$used" --cpu-method matrixprod --quiet --timeout 0 &
  hog_pid=$!
fi

log=$build/stress-tests.log
echo "stress-tests: $repeats repeats, -j $jobs, ${cores:-$(nproc)} cores, $( ((hog)) && echo "a CPU hog on each" || echo "no hog")"
status=0
(cd "$build" && "${pin[@]}" ctest --repeat "until-fail:$repeats" -j "$jobs" --timeout 600 --output-on-failure "$@") \
  >"$log" 2>&1 || status=$?
stop_hog

# One result line per run: "  12/345 Test  #12: Suite.Case ......   Passed    0.10 sec".
awk -v all="$all" '
  /Test +#[0-9]+: [^ ]+ \.+ *[^ .]/ {
    line = $0
    sub(/.*Test +#[0-9]+: /, "", line)
    name = line
    sub(/ .*/, "", name)
    runs[name]++
    if (line !~ /\.+ +Passed /) failed[name]++
  }
  END {
    n = 0; total = 0; bad = 0
    for (name in runs) {
      total += runs[name]
      f = failed[name] + 0
      if (f > 0) bad++
      if (f > 0 || all == 1) rows[n++] = sprintf("%-80s %5d / %d", name, f, runs[name])
    }
    printf "%-80s %s\n", "test", "failures / runs"
    for (i = 0; i < n; i++) print rows[i] | "sort"
    close("sort")
    printf "%d tests, %d runs, %d with a failure\n", length(runs), total, bad
    if (total == 0) exit 3
  }' "$log" || { echo "stress-tests: no test ran (see $log)" >&2; exit 2; }
exit "$status"
