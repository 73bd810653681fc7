#!/bin/bash
# Takes the README's screenshots of the wizard under Xvfb, against the unit simulator (a K330
# with an H450, as ./run starts it): docs/wizard.png (welcome page), docs/hardware-page.png and
# docs/firmware-page.png; then a unit in recovery mode whose settings a snapshot in the user's own
# folder brings back: docs/recovery-summary.png. Run it again after changing those pages.
set -eu
cd "$(dirname "$0")/.."
ROOT="$(pwd)"
BUILD="$ROOT/${K3XX_BUILD_DIR:-build}"

if [ "${1:-}" != "--inside" ]; then
  missing=""
  for tool in xvfb-run:xvfb xdotool:xdotool import:imagemagick; do
    command -v "${tool%%:*}" >/dev/null || missing="$missing ${tool##*:}"
  done
  if [ -n "$missing" ]; then
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    $SUDO apt-get install -y -qq $missing
  fi
  [ -x "$BUILD/k3xx-loader" ] || ./build.sh
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" --inside
fi

WORK="$(mktemp -d)"
SIM_PID=""
LOADER_PID=""
cleanup() {
  [ -n "$LOADER_PID" ] && kill "$LOADER_PID" 2>/dev/null
  [ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT
cd "$WORK"

fail() {
  echo "wizard-screenshots: $*" >&2
  cat log.txt >&2 2>/dev/null || true
  exit 1
}

window_titled() {
  xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1
}

has_window() {
  [ -n "$(window_titled "$1")" ]
}

wait_for() { # seconds, command...
  local limit=$(($1 * 10)) i=0
  shift
  until "$@"; do
    i=$((i + 1))
    [ "$i" -lt "$limit" ] || return 1
    sleep 0.1
  done
}

keys() { # title, keys...
  local window
  window="$(window_titled "$1")"
  shift
  xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
  sleep 0.3
  xdotool key --clearmodifiers "$@"
}

shoot() { # file
  sleep 1 # let the page draw
  import -window "$(window_titled "K3XX Firmware Loader")" "$ROOT/docs/$1"
  echo "docs/$1"
}

"$BUILD/k3xx-sim" --firmware "$BUILD/firmware" --link "$WORK/ttyK3XX" >sim.out 2>sim.err &
SIM_PID=$!
wait_for 10 grep -q '^PORT ' sim.out || fail "the unit simulator did not start"

"$BUILD/k3xx-loader" -com "$WORK/ttyK3XX" >loader.out 2>loader.err &
LOADER_PID=$!
wait_for 30 has_window "License Agreement" || fail "no licence dialog"
keys "License Agreement" Tab Return
wait_for 30 has_window "K3XX Firmware Loader" || fail "no wizard window"
shoot wizard.png

keys "K3XX Firmware Loader" alt+n
wait_for 60 grep -q "user selection\|: build string: " log.txt || fail "detection did not finish"
shoot hardware-page.png

keys "K3XX Firmware Loader" alt+n # the H450 options
sleep 1
keys "K3XX Firmware Loader" alt+n
wait_for 10 grep -q "user selection: Video Config" log.txt || fail "the H450 options page did not pass"
shoot firmware-page.png

# A unit left in its boot ROM by a load that died, and the snapshot of its settings that load left
# in the user's own folder: recovered, the settings written back after the question, the summary.
kill "$LOADER_PID" 2>/dev/null || true
wait "$LOADER_PID" 2>/dev/null || true
LOADER_PID=""
kill "$SIM_PID" 2>/dev/null || true
wait "$SIM_PID" 2>/dev/null || true
SIM_PID=""
export XDG_DATA_HOME="$WORK/user-data"
STORE="$XDG_DATA_HOME/k3xx-loader/settings"
mkdir -p "$STORE"
printf 'Main.Volume=-41\nSource2.Name=Kino\nZone3.Mode=Zone\n' >"$STORE/settings-K3X0012345-20261214-203512.txt"
rm -f log.txt
"$BUILD/k3xx-sim" --firmware "$BUILD/firmware" --start-recovery --link "$WORK/ttyK3XX2" >sim2.out 2>sim2.err &
SIM_PID=$!
wait_for 10 grep -q '^PORT ' sim2.out || fail "the unit simulator did not start in recovery mode"
"$BUILD/k3xx-loader" -com "$WORK/ttyK3XX2" >loader.out 2>loader.err &
LOADER_PID=$!
wait_for 30 has_window "License Agreement" || fail "no licence dialog"
keys "License Agreement" Tab Return
wait_for 30 has_window "K3XX Firmware Loader" || fail "no wizard window"
keys "K3XX Firmware Loader" alt+n
wait_for 60 grep -q "found unit in recovery mode" log.txt || fail "the unit in recovery mode was not found"
sleep 3 # the boot ROM settles before the hardware page
keys "K3XX Firmware Loader" alt+n
wait_for 120 has_window "Restore User Settings" || fail "no question about the snapshot"
keys "Restore User Settings" Return
wait_for 60 grep -q "user settings: Restored from" log.txt || fail "the snapshot was not written back"
sleep 2
shoot recovery-summary.png
