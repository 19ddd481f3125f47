#!/usr/bin/env bash
# Checks the client as a company installs it: `cmake --install` into a temporary prefix; the
# desktop entry and the metainfo validate; the installed client, with a site settings file in
# the system's config folders, shows its login window against the development back end on a
# virtual display; the Debian package names its dependencies and holds the installed files and
# nothing of the development back end.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-${BUILD_DIR:-build}}
work=$(mktemp -d)
source scripts/started.sh
finish() {
  stop_started
  rm -rf "$work"
}
trap finish EXIT
fail() {
  echo "check-install: $*" >&2
  exit 1
}
# Waits up to $1 tenths of a second for the command after it to succeed.
wait_for() {
  local tenths=$1
  shift
  for ((t = 0; t < tenths; t++)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" --strip >/dev/null
for file in bin/velune libexec/velune/pvproxy libexec/velune/velune-vnc-service; do
  [[ -x $prefix/$file ]] || fail "$file is not installed"
done
for size in 16 22 24 32 48 64 128 256 512; do
  [[ -f $prefix/share/icons/hicolor/${size}x${size}/apps/velune.png ]] || fail "no ${size} px icon"
done
[[ -f $prefix/share/icons/hicolor/scalable/apps/velune.svg ]] || fail "no scalable icon"
[[ -f $prefix/share/velune/deployment.json ]] || fail "no settings file to start a site's copy from"
if find "$prefix" -iname '*devserver*' | grep .; then fail "the development back end is installed"; fi

entry=$prefix/share/applications/velune.desktop
desktop-file-validate "$entry"
appstreamcli validate --no-net "$prefix/share/metainfo/example.velune.Velune.metainfo.xml" >"$work/appstream.out" ||
  { cat "$work/appstream.out" >&2; fail "the metainfo does not validate"; }
grep -qx 'Icon=velune' "$entry" || fail "the entry names another icon"

# The back end listens on fixed ports: runs from several checkouts take turns.
exec 9>/tmp/velune-run-smoke.lock
flock -w 600 9
site=$work/site
mkdir -p "$site/velune" "$work/devserver" "$work/home"
"$build/tools/devserver/velune-devserver" --settings tools/devserver/devserver.json --data-dir "$work/devserver" \
  --client-deployment "$site/velune/deployment.json" >"$work/devserver.out" 2>&1 9>&- &
pids+=($!)
wait_for 300 grep -q '^velune-devserver: ready' "$work/devserver.out" ||
  { cat "$work/devserver.out" >&2; fail "the development back end did not start"; }

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.out" 2>&1 9>&- &
pids+=($!)
wait_for 100 test -s "$work/display" || fail "Xvfb did not start"
display=:$(head -n 1 "$work/display")
dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$work/bus" >/dev/null 2>&1 9>&- &
pids+=($!)
wait_for 50 test -s "$work/bus" || fail "the session bus did not start"

# Only the site file points at the back end: no variable names a settings file.
env -u VELUNE_DEPLOYMENT_FILE -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY="$display" HOME="$work/home" \
  XDG_CONFIG_HOME="$work/home/.config" XDG_CONFIG_DIRS="$site" VELUNE_APP_DIR="$work/app" \
  DBUS_SESSION_BUS_ADDRESS="$(head -n 1 "$work/bus")" QTWEBENGINE_DISABLE_SANDBOX=1 \
  "$prefix/bin/velune" >"$work/client.out" 2>&1 9>&- &
client=$!
pids+=($client)
login_window() { DISPLAY=$display xdotool search --onlyvisible --pid "$client" --name '^Velune$' 2>/dev/null | head -n 1; }
has_login_window() { [[ -n $(login_window) ]]; }
wait_for 600 has_login_window || { cat "$work/client.out" >&2; fail "the installed client showed no login window"; }
grep -q "deployment settings: $site/velune/deployment.json" "$work/app/velune_log.txt" ||
  fail "the client did not read the site settings"
# Its launch report reached the back end the site file names.
wait_for 200 grep -q 'devserver web: install report' "$work/devserver/devserver_log.txt" ||
  fail "the installed client did not reach the development back end"
window=$(login_window)
DISPLAY=$display xprop -id "$window" WM_CLASS _NET_WM_ICON >"$work/window.props"
wm_class=$(sed -n 's/^WM_CLASS(STRING) = "\([^"]*\)", "\([^"]*\)"$/\1/p' "$work/window.props")
grep -qx "StartupWMClass=$wm_class" "$entry" || fail "the window's class \"$wm_class\" is not the entry's"
grep -q '^_NET_WM_ICON(CARDINAL) = ' "$work/window.props" || fail "the login window has no icon"
kill -TERM "$client"
wait "$client" || fail "the installed client did not end cleanly"
stop_started
exec 9>&-
echo "check-install: the installed client read $site/velune/deployment.json, reached the back end it names and showed its login window"

(cd "$build" && cpack -G DEB -B "$work/package" >"$work/cpack.out") || { cat "$work/cpack.out" >&2; fail "cpack failed"; }
deb=$(ls "$work"/package/velune_*.deb)
dpkg-deb --info "$deb" | tee "$work/info"
depends=$(sed -n 's/^ Depends: //p' "$work/info")
for wanted in libqt6core6 libqt6webenginecore6 libqt6webenginecore6-bin qt6-qpa-plugins; do
  grep -qE "(^|, )$wanted( |,|$)" <<<"$depends" || fail "the package does not depend on $wanted"
done
if grep -qE -- '-dev( |,|$)' <<<"$depends"; then fail "the package depends on a development package"; fi
dpkg-deb --contents "$deb" | awk '{print $6}' | tee "$work/contents"
for file in ./usr/bin/velune ./usr/libexec/velune/pvproxy ./usr/share/applications/velune.desktop \
  ./usr/share/metainfo/example.velune.Velune.metainfo.xml ./usr/share/icons/hicolor/scalable/apps/velune.svg; do
  grep -qx "$file" "$work/contents" || fail "the package lacks $file"
done
if grep -iE 'devserver|tests?/|bench' "$work/contents"; then fail "the package holds the development back end or tests"; fi
echo "check-install: $(basename "$deb") ($(du -h "$deb" | cut -f1)) depends on what it runs on and holds the installed files"
