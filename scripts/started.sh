# Sourced by the scripts that start helpers in the background (a back end, a display, a bus):
# each one's process id goes into pids, and stop_started ends them, the last started first.
pids=()
stop_started() {
  local pid i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    pid=${pids[i]}
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  pids=()
}
