#!/usr/bin/env bash
# Starts ./run.sh as a user would, without a display, waits for the client to come up against the
# development back end, ends it with a signal and checks nothing it started is left running.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-${BUILD_DIR:-build}}
# The back end listens on fixed ports: runs from several checkouts take turns.
exec 9>/tmp/velune-run-smoke.lock
flock -w 600 9
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
log=$work/app/velune_log.txt

env -u DISPLAY -u WAYLAND_DISPLAY BUILD_DIR="$build" VELUNE_APP_DIR="$work/app" \
  VELUNE_DEVSERVER_DATA="$work/devserver" setsid ./run.sh >"$work/run.out" 2>&1 9>&- &
runner=$!

up=0
for _ in $(seq 600); do
  if grep -q 'applicationDidFinishLaunching' "$log" 2>/dev/null; then up=1; break; fi
  kill -0 "$runner" 2>/dev/null || break
  sleep 0.2
done
if ((up == 0)); then
  cat "$work/run.out" >&2
  kill -- -"$runner" 2>/dev/null || true
  echo "run-smoke: the client did not come up" >&2
  exit 1
fi
grep -q 'virtual display' "$work/run.out" || { cat "$work/run.out" >&2; echo "run-smoke: no virtual display was started" >&2; exit 1; }

kill -TERM "$runner"
wait "$runner" || true
sleep 0.5
if pgrep -s "$runner" >/dev/null; then
  pgrep -a -s "$runner" >&2
  kill -KILL -- -"$runner" 2>/dev/null || true
  echo "run-smoke: run.sh left processes running" >&2
  exit 1
fi
grep -q 'applicationWillTerminate' "$log" || { echo "run-smoke: the client did not end cleanly" >&2; exit 1; }
echo "run-smoke: ./run.sh started the back end and the client, and stopped both"
