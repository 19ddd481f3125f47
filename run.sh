#!/usr/bin/env bash
# Builds the client and starts it. With the development back end built (tools/devserver), it
# first starts that on loopback and points the client at it; VELUNE_NO_DEVSERVER=1 skips it.
# --large-company has the back end serve the demo company at scale (20,000 colleagues);
# --hostile-texts puts markup into every text people write in it; every other argument goes to
# the client.
set -euo pipefail
cd "$(dirname "$0")"
devserver_args=()
client_args=()
for arg in "$@"; do
  if [[ "$arg" == --large-company || "$arg" == --hostile-texts ]]; then devserver_args+=("$arg"); else client_args+=("$arg"); fi
done
./scripts/install-deps.sh
build=${BUILD_DIR:-build}
export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

# Without a session bus the client's D-Bus calls would autolaunch one that outlives it, so the
# client then gets a bus of its own that ends with it; on a desktop it uses the desktop's bus.
have_session_bus() {
  [[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" || -S "${XDG_RUNTIME_DIR:-/nonexistent}/bus" ]]
}

if [[ "${VELUNE_NO_DEVSERVER:-}" == 1 || ! -f tools/devserver/CMakeLists.txt ]]; then
  cmake --build "$build" -j "$(nproc)" --target velune
  if have_session_bus; then
    exec "$build/app/velune" ${client_args[@]+"${client_args[@]}"}
  fi
  exec dbus-run-session -- "$build/app/velune" ${client_args[@]+"${client_args[@]}"}
fi

cmake --build "$build" -j "$(nproc)" --target velune velune-devserver

source scripts/started.sh
trap stop_started EXIT
trap 'exit 130' INT TERM

data=${VELUNE_DEVSERVER_DATA:-$PWD/$build/devserver-data}
mkdir -p "$data"
deployment=$data/client-deployment.json
rm -f "$deployment"
"$build/tools/devserver/velune-devserver" --settings tools/devserver/devserver.json --data-dir "$data" \
  --client-deployment "$deployment" ${devserver_args[@]+"${devserver_args[@]}"} >"$data/devserver.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  grep -q '^velune-devserver: ready' "$data/devserver.out" 2>/dev/null && break
  if ! kill -0 "${pids[-1]}" 2>/dev/null; then
    cat "$data/devserver.out" >&2
    echo "run.sh: the development back end did not start" >&2
    exit 1
  fi
  sleep 0.1
done
if ! grep -q '^velune-devserver: ready' "$data/devserver.out"; then
  echo "run.sh: the development back end did not come up in time" >&2
  exit 1
fi
sed '/^velune-devserver: ready/d' "$data/devserver.out"

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  display=99
  while [[ -e /tmp/.X11-unix/X$display || -e /tmp/.X$display-lock ]]; do display=$((display + 1)); done
  Xvfb ":$display" -screen 0 1600x1000x24 -nolisten tcp >"$data/xvfb.out" 2>&1 &
  pids+=($!)
  for _ in $(seq 50); do [[ -e /tmp/.X11-unix/X$display ]] && break; sleep 0.1; done
  export DISPLAY=":$display"
  echo "run.sh: no display found; the client runs on the virtual display $DISPLAY (Xvfb)"
fi

if ! have_session_bus; then
  rm -f "$data/session-bus.address"
  dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$data/session-bus.address" >"$data/dbus.out" 2>&1 &
  pids+=($!)
  for _ in $(seq 50); do [[ -s "$data/session-bus.address" ]] && break; sleep 0.1; done
  if [[ ! -s "$data/session-bus.address" ]]; then
    echo "run.sh: the session bus did not start (see $data/dbus.out)" >&2
    exit 1
  fi
  export DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$data/session-bus.address")
  echo "run.sh: no session bus found; the client uses one of its own"
fi

echo "run.sh: starting the client against the development back end (log: $data/devserver_log.txt)"
VELUNE_DEPLOYMENT_FILE=$deployment "$build/app/velune" ${client_args[@]+"${client_args[@]}"} &
client=$!
pids+=($client)
set +e
wait "$client"
rc=$?
set -e
exit "$rc"
