# Shared by the tests that start the real program under the display ./test provides: start it
# in a private folder, find its windows by title, type into them, wait for its end.
# Source it from bash after setting LOADER.
set -u
WORK="$(mktemp -d)"
PID=""
XVFB_PID=""
SIM_PID=""
LOADER_ARGS=()
STARTS=0
cleanup() {
  [ -n "$PID" ] && kill "$PID" 2>/dev/null && wait "$PID" 2>/dev/null
  [ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null && wait "$SIM_PID" 2>/dev/null
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT
cd "$WORK" || exit 1

# The keys typed go to whichever window has the focus: on a display shared with other tests a
# window they open meanwhile takes it, and Return lands there. Each typing test gets an X server
# of its own; Xvfb picks a free display number itself and writes it once it accepts clients.
own_display() {
  local i=0
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$WORK/display-number" 2>"$WORK/xvfb.txt" &
  XVFB_PID=$!
  while [ ! -s "$WORK/display-number" ] && [ "$i" -lt 200 ]; do
    kill -0 "$XVFB_PID" 2>/dev/null || break
    sleep 0.05
    i=$((i + 1))
  done
  [ -s "$WORK/display-number" ] || { echo "FAIL: Xvfb did not start" >&2; cat "$WORK/xvfb.txt" >&2; exit 1; }
  export DISPLAY=":$(tr -d '\n' <"$WORK/display-number")"
  # The server has no access control; the cookie of the shared display means nothing here.
  unset XAUTHORITY
}
own_display
# The user's folder of settings snapshots is the test's own.
export XDG_DATA_HOME="$WORK/user-data"
# The windows speak English, whatever language the machine running the tests has; a test that
# wants another sets LANG or LC_ALL itself.
unset LANGUAGE LC_ALL LC_MESSAGES
export LANG=C.UTF-8

fail() {
  echo "FAIL: $*" >&2
  [ -f log.txt ] && { echo "--- log.txt" >&2; cat log.txt >&2; }
  [ -f stderr.txt ] && { echo "--- stderr" >&2; cat stderr.txt >&2; }
  exit 1
}

# stop_unit: the unit simulator ends (and writes its memories into its --state file).
stop_unit() {
  [ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null && wait "$SIM_PID" 2>/dev/null
  SIM_PID=""
}

# start_unit ARGS...: the unit simulator ($SIM) with the carried firmware ($FIRMWARE) and ARGS, in
# place of the one before; $SIM_PID is its process. Returns once it has opened its port.
start_unit() {
  stop_unit
  rm -f sim.out
  "$SIM" --firmware "$FIRMWARE" "$@" >sim.out 2>sim.err &
  SIM_PID=$!
  local i=0
  until grep -q '^PORT ' sim.out 2>/dev/null; do
    i=$((i + 1))
    [ $i -lt 600 ] || fail "the unit simulator did not start"
    sleep 0.1
  done
}

# main_flash_is STATE IMAGE: true when the unit's state file holds IMAGE as its main flash; else
# says where they differ.
main_flash_is() {
  /usr/bin/python3 - "$1" "$2" <<'PYTHON'
import sys
state = open(sys.argv[1], "rb").read()
image = open(sys.argv[2], "rb").read()
header = b"\nmain %d\n" % len(image)
start = state.find(header)
if start < 0:
    sys.exit("no main flash of %d bytes in the unit's state" % len(image))
flash = state[start + len(header):start + len(header) + len(image)]
if flash != image:
    first = next(i for i in range(len(image)) if flash[i] != image[i])
    sys.exit("the main flash differs from the image first at offset 0x%X" % first)
PYTHON
}

# start_loader ARGS...: the program in the background; $PID is its process.
start_loader() {
  LOADER_ARGS=("$@")
  STARTS=$((STARTS + 1))
  "$LOADER" "${LOADER_ARGS[@]}" >stdout.txt 2>stderr.txt &
  PID=$!
}

# Under load the X server may refuse a connection for a moment and GTK then gives up at once:
# wait a little and start again, up to five times. True when it started again.
restart_if_display_refused() {
  if [ "$STARTS" -lt 5 ] && grep -q "Unable to initialize GTK+" stderr.txt 2>/dev/null; then
    echo "display refused the connection, starting again" >&2
    sleep "$STARTS"
    rm -f log.txt
    start_loader "${LOADER_ARGS[@]}"
    return 0
  fi
  return 1
}

# The program's visible windows whose title matches TITLE, a regular expression (write "?" as "[?]").
windows_titled() {
  xdotool search --all --onlyvisible --pid "$PID" --name "^$1\$" 2>/dev/null
}

# wait_for_window TITLE [tenths]: true once a window of that title shows; false when the
# program ended first or the time ran out (default 30 s).
wait_for_window() {
  local limit="${2:-300}" i=0
  while [ "$i" -lt "$limit" ]; do
    [ -n "$(windows_titled "$1")" ] && return 0
    if ! kill -0 "$PID" 2>/dev/null; then
      wait "$PID" 2>/dev/null
      restart_if_display_refused && { i=0; continue; }
      return 1
    fi
    sleep 0.1
    i=$((i + 1))
  done
  return 1
}

# keys_to TITLE KEY...: focuses the window and types the keys (xdotool key names).
keys_to() {
  local title="$1" window
  shift
  window="$(windows_titled "$title" | head -n 1)"
  [ -n "$window" ] || fail "no window titled $title to type into"
  xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
  sleep 0.3
  xdotool key --clearmodifiers "$@"
}

# wait_for_exit [tenths]: the program's exit status in $STATUS; false if it still runs.
wait_for_exit() {
  local limit="${1:-300}" i=0
  while [ "$i" -lt "$limit" ]; do
    if ! kill -0 "$PID" 2>/dev/null; then
      wait "$PID"
      STATUS=$?
      PID=""
      return 0
    fi
    sleep 0.1
    i=$((i + 1))
  done
  return 1
}

# wait_for_log TEXT [tenths]: true once log.txt has a line ending in ": TEXT".
wait_for_log() {
  local limit="${2:-300}" i=0
  while [ "$i" -lt "$limit" ]; do
    grep -qF -- ": $1" log.txt 2>/dev/null && grep -- ": " log.txt | sed 's/^\[[^]]*\]: //' | grep -qxF -- "$1" && return 0
    sleep 0.1
    i=$((i + 1))
  done
  return 1
}

# failed_cleanly MESSAGE: the program ended with a failure status of its own; 0 fails with MESSAGE,
# and so does an end by a signal (a crash shows as 128 + the signal's number).
failed_cleanly() {
  [ "$STATUS" -ne 0 ] || fail "$1"
  if [ "$STATUS" -gt 128 ] && [ "$STATUS" -le 192 ]; then
    fail "the program was ended by signal $((STATUS - 128))"
  fi
}
