#!/bin/bash
# Takes the README's screenshots of the wizard under Xvfb, against the unit simulator (a K330
# with an H450, as ./run starts it, its line at the real bit rate): docs/wizard.png (welcome page),
# docs/hardware-page.png, docs/firmware-page.png and docs/load-page.png (the DSP firmware's load
# under way); a DSP board that sends a wrong checksum: docs/failure-question.png (the question after
# the failed load); a port that another program holds: docs/not-found.png; the port page's list on
# a machine of USB adapters: docs/port-page.png; then a unit in recovery
# mode whose settings a snapshot in the user's own folder brings back: docs/recovery-summary.png.
# Run it again after changing those pages; --readme takes only these.
# Then every page in every language of po/ and in English: the licence dialog, welcome, port,
# detection, hardware, H450 options, firmware, loading and summary pages, the unit-not-found page,
# the exit question, the versions dialog and the command-line help, as
# <build>/screenshots/<language>-<page>.png (K3XX_SCREENSHOTS names another folder), to look at
# for clipped or overlapping text; the German firmware page also becomes docs/wizard-de.png.
set -eu
cd "$(dirname "$0")/.."
ROOT="$(pwd)"
BUILD="${K3XX_BUILD_DIR:-build}"
case "$BUILD" in
  /*) ;;
  *) BUILD="$ROOT/$BUILD" ;;
esac

if [ "${1:-}" != "--inside" ]; then
  K3XX_ONLY_README=""
  [ "${1:-}" = "--readme" ] && K3XX_ONLY_README=1
  export K3XX_ONLY_README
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
HOLDER_PID=""
cleanup() {
  [ -n "$LOADER_PID" ] && kill "$LOADER_PID" 2>/dev/null
  [ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null
  [ -n "$HOLDER_PID" ] && { pkill -P "$HOLDER_PID"; kill "$HOLDER_PID"; } 2>/dev/null
  wait 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT
cd "$WORK"

fail() {
  echo "wizard-screenshots: $*" >&2
  cat log.txt >&2 2>/dev/null || true
  # What the loader and the simulated units said on their own, and which windows were up.
  cat loader.err >&2 2>/dev/null || true
  for log in sim*.err; do
    [ -f "$log" ] && { echo "$log:" >&2; tail -n 20 "$log" >&2; }
  done
  for window in $(xdotool search --name . 2>/dev/null); do
    echo "window: $(xdotool getwindowname "$window" 2>/dev/null)" >&2
  done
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

# A window's picture into a file: title, file.
shoot_window() {
  sleep 1
  import -window "$(window_titled "$1")" "$2"
  echo "$2"
}

# The programs of one picture stopped: the loader first, then the simulated unit.
stop_run() {
  if [ -n "$LOADER_PID" ]; then
    kill "$LOADER_PID" 2>/dev/null || true
    wait "$LOADER_PID" 2>/dev/null || true
  fi
  LOADER_PID=""
  if [ -n "$SIM_PID" ]; then
    kill "$SIM_PID" 2>/dev/null || true
    wait "$SIM_PID" 2>/dev/null || true
  fi
  SIM_PID=""
  return 0
}

# The wizard started against the simulated unit on PORT, its licence accepted: port, options...
start_wizard() {
  local port="$1"
  shift
  rm -f log.txt
  "$BUILD/k3xx-loader" -com "$port" "$@" >loader.out 2>loader.err &
  LOADER_PID=$!
  wait_for 30 has_window "License Agreement" || fail "no licence dialog"
  keys "License Agreement" Tab Return
  wait_for 30 has_window "K3XX Firmware Loader" || fail "no wizard window"
}

# The loads below keep their settings snapshots in a folder of this run, not in the user's.
export XDG_DATA_HOME="$WORK/user-data-loads"

# --line-rate: the load takes as long as on a real line, so that its page can be seen under way.
"$BUILD/k3xx-sim" --firmware "$BUILD/firmware" --line-rate --link "$WORK/ttyK3XX" >sim.out 2>sim.err &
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

# The loads under way: the main firmware's goes by in seconds, the DSP's (the second of three)
# takes about two minutes at 115200 bit/s; a third into it, the percent and the time left show.
keys "K3XX Firmware Loader" alt+n
wait_for 120 grep -q "start DSP upgrade" log.txt || fail "the DSP load did not start"
sleep 40
shoot load-page.png
stop_run

# A DSP board that answers its load with a wrong checksum: the question after the failed load,
# the line of the log that says what went wrong above it.
"$BUILD/k3xx-sim" --firmware "$BUILD/firmware" --work-scale 0 --fault-checksum dsp --link "$WORK/ttyK3XX" \
  >sim.out 2>sim.err &
SIM_PID=$!
wait_for 10 grep -q '^PORT ' sim.out || fail "the unit simulator did not start"
start_wizard "$WORK/ttyK3XX"
keys "K3XX Firmware Loader" alt+n
wait_for 60 grep -q "user selection\|: build string: " log.txt || fail "detection did not finish"
keys "K3XX Firmware Loader" alt+n # the hardware page
sleep 1
keys "K3XX Firmware Loader" alt+n # the H450 options
wait_for 10 grep -q "user selection: Video Config" log.txt || fail "the H450 options page did not pass"
keys "K3XX Firmware Loader" alt+n # the firmware page: the loads begin
QUESTION="Firmware Load Error - Retry\\?" # a pattern for xdotool
wait_for 120 has_window "$QUESTION" || fail "no question after the failed DSP load"
shoot_window "$QUESTION" "$ROOT/docs/failure-question.png"
stop_run

# The unit-not-found page when the port would not open: another program holds it (flock locks it
# as terminal programs do), and the reason comes before the general advice.
"$BUILD/k3xx-sim" --firmware "$BUILD/firmware" --link "$WORK/ttyK3XX" >sim.out 2>sim.err &
SIM_PID=$!
wait_for 10 grep -q '^PORT ' sim.out || fail "the unit simulator did not start"
# -o: flock alone holds the port, its command does not.
flock -o "$WORK/ttyK3XX" sleep 120 &
HOLDER_PID=$!
start_wizard "$WORK/ttyK3XX"
keys "K3XX Firmware Loader" alt+n
wait_for 60 grep -q "no unit was found" log.txt || fail "a unit was found behind the held port"
sleep 2
shoot not-found.png
stop_run
pkill -P "$HOLDER_PID" 2>/dev/null || true
kill "$HOLDER_PID" 2>/dev/null || true
wait "$HOLDER_PID" 2>/dev/null || true
HOLDER_PID=""
# The loads above left their settings snapshots here, where the recovery below would find them.
rm -f settings-*.txt

# The port page on a machine of four USB adapters and an on-board UART (the testbed of the tests,
# through umockdev), its list open: each port with what it is. The open list is a window of its
# own, so the picture is the screen's, cut to the wizard.
umockdev-run -d "$ROOT/tests/flash/adapters.umockdev" -- "$BUILD/k3xx-loader" >loader.out 2>loader.err &
HOLDER_PID=$!
wait_for 30 has_window "License Agreement" || fail "no licence dialog on the mocked machine"
keys "License Agreement" Tab Return
wait_for 30 has_window "K3XX Firmware Loader" || fail "no wizard window on the mocked machine"
keys "K3XX Firmware Loader" alt+n
sleep 1
keys "K3XX Firmware Loader" alt+Down
sleep 1
eval "$(xdotool getwindowgeometry --shell "$(window_titled "K3XX Firmware Loader")")"
import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$ROOT/docs/port-page.png"
echo "docs/port-page.png"
pkill -P "$HOLDER_PID" 2>/dev/null || true # the loader under umockdev-run
wait "$HOLDER_PID" 2>/dev/null || true
HOLDER_PID=""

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
if [ -n "${K3XX_ONLY_README:-}" ]; then
  stop_run
  exit 0
fi


# Every page in every language. The loader's language comes from LANG (the C library's locale need
# not be installed: the program reads the variable itself).
SHOTS="${K3XX_SCREENSHOTS:-$BUILD/screenshots}"
mkdir -p "$SHOTS"
unset LANGUAGE LC_ALL LC_MESSAGES XDG_DATA_HOME

# The translation of a one-line text in the current language ($LANGUAGE_CODE), from po/.
translated() {
  if [ "$LANGUAGE_CODE" = en ]; then
    printf '%s\n' "$1"
    return
  fi
  msgcat --no-wrap "$ROOT/po/$LANGUAGE_CODE.po" | awk -v id="msgid \"$1\"" '
    $0 == id { getline; sub(/^msgstr "/, ""); sub(/"$/, ""); print; exit }'
}

# The access letter of one of the toolkit's own buttons ("&No") in the current language.
translated_stock() {
  local catalogue="/usr/share/locale/$LANGUAGE_CODE/LC_MESSAGES/wxstd-3.2.mo" label="$1"
  [ "$LANGUAGE_CODE" != en ] && [ -f "$catalogue" ] \
    && label="$(msgunfmt --no-wrap "$catalogue" | awk -v id="msgid \"$1\"" '$0 == id { getline; sub(/^msgstr "/, ""); sub(/"$/, ""); print; exit }')"
  printf '%s\n' "$label" | sed 's/.*&\(.\).*/\1/' | tr 'A-Z' 'a-z'
}

# The key that presses a button of the wizard: alt and the letter after "&" in its label.
mnemonic() {
  printf 'alt+%s\n' "$(translated "$1" | sed 's/.*&\(.\).*/\1/' | tr 'A-Z' 'a-z')"
}

stop_programs() {
  if [ -n "$LOADER_PID" ]; then
    kill "$LOADER_PID" 2>/dev/null || true
    wait "$LOADER_PID" 2>/dev/null || true
  fi
  LOADER_PID=""
  if [ -n "$SIM_PID" ]; then
    kill "$SIM_PID" 2>/dev/null || true
    wait "$SIM_PID" 2>/dev/null || true
  fi
  SIM_PID=""
  return 0
}

# start_accepted ARGS...: the loader in the current language, its licence accepted.
start_accepted() {
  rm -f log.txt
  LANG="$LOCALE" "$BUILD/k3xx-loader" "$@" >loader.out 2>loader.err &
  LOADER_PID=$!
  wait_for 30 has_window "$LICENCE" || fail "$LANGUAGE_CODE: no licence dialog titled $LICENCE"
  keys "$LICENCE" Tab Return
  wait_for 30 has_window "$WIZARD" || fail "$LANGUAGE_CODE: no wizard titled $WIZARD"
}

stop_programs # the recovery run above
for LANGUAGE_CODE in en $(cd "$ROOT/po" && ls *.po | sed 's/\.po$//'); do
  LOCALE="${LANGUAGE_CODE}_$(printf '%s' "$LANGUAGE_CODE" | tr 'a-z' 'A-Z').UTF-8"
  [ "$LANGUAGE_CODE" = en ] && LOCALE=C.UTF-8
  WIZARD="$(translated "<MODEL> Firmware Loader" | sed 's/<MODEL>/K3XX/')"
  LICENCE="$(translated "License Agreement")"
  NEXT="$(mnemonic "&Next")"
  EXIT="$(mnemonic "E&xit")"
  out="$SHOTS/$LANGUAGE_CODE"

  # The whole run against a simulated unit: licence, welcome, detection, hardware, H450 options,
  # firmware selection, loading, summary, the exit question.
  "$BUILD/k3xx-sim" --firmware "$BUILD/firmware" --work-scale 0 --link "$WORK/ttyK3XX" >sim.out 2>sim.err &
  SIM_PID=$!
  wait_for 10 grep -q '^PORT ' sim.out || fail "the unit simulator did not start"
  rm -f log.txt
  LANG="$LOCALE" "$BUILD/k3xx-loader" -com "$WORK/ttyK3XX" >loader.out 2>loader.err &
  LOADER_PID=$!
  wait_for 30 has_window "$LICENCE" || fail "$LANGUAGE_CODE: no licence dialog titled $LICENCE"
  shoot_window "$LICENCE" "$out-01-licence.png"
  keys "$LICENCE" Tab Return
  wait_for 30 has_window "$WIZARD" || fail "$LANGUAGE_CODE: no wizard titled $WIZARD"
  shoot_window "$WIZARD" "$out-02-welcome.png"
  keys "$WIZARD" "$NEXT"
  sleep 1
  shoot_window "$WIZARD" "$out-04-detection.png"
  wait_for 60 grep -q "user selection\|: build string: " log.txt || fail "$LANGUAGE_CODE: detection did not finish"
  shoot_window "$WIZARD" "$out-05-hardware.png"
  keys "$WIZARD" "$NEXT"
  sleep 1
  shoot_window "$WIZARD" "$out-06-h450-options.png"
  keys "$WIZARD" "$NEXT"
  wait_for 10 grep -q "user selection: Video Config" log.txt || fail "$LANGUAGE_CODE: the H450 options page did not pass"
  shoot_window "$WIZARD" "$out-07-firmware.png"
  [ "$LANGUAGE_CODE" = de ] && cp "$out-07-firmware.png" "$ROOT/docs/wizard-de.png"
  keys "$WIZARD" "$NEXT"
  wait_for 30 grep -q "attempt 1" log.txt || fail "$LANGUAGE_CODE: no load started"
  sleep 1
  shoot_window "$WIZARD" "$out-08-loading.png"
  # The exit question during a load (its longest form); No goes on with the load.
  keys "$WIZARD" "$EXIT"
  CONFIRM="$(translated "Confirm Exit")"
  wait_for 10 has_window "$CONFIRM" || fail "$LANGUAGE_CODE: no exit question titled $CONFIRM"
  shoot_window "$CONFIRM" "$out-10-exit-question.png"
  keys "$CONFIRM" "alt+$(translated_stock '&No')"
  wait_for 180 grep -q "H450 upgrade completed successfully" log.txt || fail "$LANGUAGE_CODE: the loads did not end"
  sleep 3
  shoot_window "$WIZARD" "$out-09-summary.png"
  stop_programs

  # The port page and the versions dialog, with no port given.
  start_accepted
  keys "$WIZARD" "$NEXT"
  sleep 1
  shoot_window "$WIZARD" "$out-03-port.png"
  keys "$WIZARD" ctrl+shift+v
  VERSIONS="$(translated "Versions")"
  wait_for 10 has_window "$VERSIONS" || fail "$LANGUAGE_CODE: no versions dialog titled $VERSIONS"
  shoot_window "$VERSIONS" "$out-12-versions.png"
  stop_programs

  # The unit-not-found page: a port where no unit answers.
  "$BUILD/k3xx-sim" --firmware "$BUILD/firmware" --fault-silent-after 0 --link "$WORK/ttyK3XX" >sim.out 2>sim.err &
  SIM_PID=$!
  wait_for 10 grep -q '^PORT ' sim.out || fail "the unit simulator did not start"
  start_accepted -com "$WORK/ttyK3XX"
  keys "$WIZARD" "$NEXT"
  wait_for 60 grep -q "no unit was found" log.txt || fail "$LANGUAGE_CODE: the silent unit was found"
  sleep 2
  shoot_window "$WIZARD" "$out-11-not-found.png"
  stop_programs

  # The command-line help.
  HELP="$(translated "Command Line Options")"
  LANG="$LOCALE" "$BUILD/k3xx-loader" -h >loader.out 2>loader.err &
  LOADER_PID=$!
  wait_for 30 has_window "$HELP" || fail "$LANGUAGE_CODE: no help titled $HELP"
  shoot_window "$HELP" "$out-13-help.png"
  stop_programs
done
