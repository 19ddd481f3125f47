#!/usr/bin/env bash
# Runs each test binary whole, in one process, as a developer runs it. ctest starts every case
# alone, so state one case leaves behind (a test's leftover, or a singleton that a second login
# in one run would inherit) shows only here.
#   scripts/run-test-binaries.sh [build folder] [binary name regex]
# JOBS sets how many binaries run at once; WHOLE_BINARY_TIMEOUT (seconds, 600 unless given) ends
# one that hangs. The end-to-end binaries start whole clients per case and are left to ctest.
# WHOLE_BINARY_ALL=1 runs the binaries listed in `leftovers` too.
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
filter=${2:-.}
jobs=${JOBS:-$(nproc)}
limit=${WHOLE_BINARY_TIMEOUT:-600}
logs=$build/whole-binaries
skip='^(e2e_tests|app_tests)$'
# Binaries whose cases still leave state to the next one (a shared login sequence, store or
# window that the case does not sign out of). Each leaves this list once it passes whole; none
# is left.
leftovers='^$'
if [[ ${WHOLE_BINARY_ALL:-} == 1 ]]; then
  leftovers='^$'
fi

mkdir -p "$logs"
rm -f "$logs"/*.log "$logs"/*.status

binaries=()
for bin in "$build"/tests/*/*_tests; do
  [[ -x $bin && -f $bin ]] || continue
  name=$(basename "$bin")
  [[ $name =~ $skip || $name =~ $leftovers ]] && continue
  [[ $name =~ $filter ]] || continue
  binaries+=("$bin")
done
if ((${#binaries[@]} == 0)); then
  echo "run-test-binaries: no test binaries in $build/tests" >&2
  exit 1
fi

run_one() {
  local bin=$1 logs=$2 limit=$3 name start rc
  name=$(basename "$bin")
  start=$SECONDS
  # The environment ctest gives each case; the binary's own folder as ctest's working folder.
  (cd "$(dirname "$bin")" &&
    QT_QPA_PLATFORM=offscreen VELUNE_TESTING=1 QTWEBENGINE_DISABLE_SANDBOX=1 \
      timeout -k 10 "$limit" "./$name" --gtest_brief=1) >"$logs/$name.log" 2>&1
  rc=$?
  echo "$rc $((SECONDS - start))" >"$logs/$name.status"
  if ((rc == 0)); then
    printf '  passed  %-22s %4d s\n' "$name" $((SECONDS - start))
  elif ((rc == 124 || rc == 137)); then
    printf '  TIMEOUT %-22s %4d s (limit %d s)\n' "$name" $((SECONDS - start)) "$limit"
  else
    printf '  FAILED  %-22s %4d s (exit %d)\n' "$name" $((SECONDS - start)) "$rc"
  fi
}
export -f run_one

echo "Each test binary whole, $jobs at a time (logs in $logs):"
printf '%s\n' "${binaries[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} "$logs" "$limit"

failed=0
for bin in "${binaries[@]}"; do
  name=$(basename "$bin")
  read -r rc _ <"$logs/$name.status" || rc=1
  if ((rc != 0)); then
    failed=$((failed + 1))
    echo "---- $name (exit $rc), the end of $logs/$name.log:"
    grep -E '^\[  FAILED  \]|Failure|failed|Expected|Which is|Value of|Actual|Segmentation|Aborted|terminate' \
      "$logs/$name.log" | head -40
    tail -n 15 "$logs/$name.log"
  fi
done
if ((failed)); then
  echo "run-test-binaries: $failed of ${#binaries[@]} binaries failed when run whole" >&2
  exit 1
fi
echo "run-test-binaries: all ${#binaries[@]} binaries passed whole"
