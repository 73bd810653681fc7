#!/bin/bash
# Runs the Windows build (./windows-build.sh) under wine, headless:
#  1. the core tests (k3xx_core_tests.exe), with a null-modem pair of COM ports made from two
#     pseudo-terminals joined by socat, for the Win32 serial layer's own tests;
#  2. k3xx-loader.exe under Xvfb against the unit simulator (a Linux program, from ./build) on
#     COM5: a run from files that loads a main image, compared byte for byte with what the
#     simulated unit's flash holds afterwards;
#  3. the same with k3xx-flash.exe, where the build has it.
# wine maps a COM port to a device through the registry key HKLM\Software\Wine\Ports and makes
# its device links when the wine server starts, so the ports are set before the tests start it.
#
#   tools/windows-test.sh [--screenshot FILE]   (FILE: a picture of the wizard under wine)
set -eu
cd "$(dirname "$0")/.."
ROOT="$(pwd)"
BUILD="$ROOT/${K3XX_WIN_BUILD_DIR:-build-win}"
LINUX_BUILD="$ROOT/${K3XX_BUILD_DIR:-build}"
SCREENSHOT=""
INSIDE=""
while [ $# -gt 0 ]; do
  case "$1" in
    --screenshot) SCREENSHOT="$(realpath -m "$2")"; shift ;;
    --inside-display) INSIDE=1 ;;
    *) echo "usage: tools/windows-test.sh [--screenshot FILE]" >&2; exit 2 ;;
  esac
  shift
done

if [ -z "$INSIDE" ]; then
  [ -x "$BUILD/k3xx_core_tests.exe" ] || { echo "windows-test: build first: ./windows-build.sh" >&2; exit 1; }
  [ -x "$LINUX_BUILD/k3xx-sim" ] || { echo "windows-test: the simulator comes from ./build.sh" >&2; exit 1; }
  command -v python3 >/dev/null || { echo "windows-test: python3 is needed" >&2; exit 1; }
  if [ -n "$SCREENSHOT" ]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" --screenshot "$SCREENSHOT" --inside-display
  fi
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" --inside-display
fi

if [ -n "${K3XX_WIN_CACHE:-}" ]; then
  CACHE="$K3XX_WIN_CACHE"
elif mkdir -p /var/cache/k3xx-win 2>/dev/null && [ -w /var/cache/k3xx-win ]; then
  CACHE=/var/cache/k3xx-win
else
  CACHE="$HOME/.cache/k3xx-win"
fi

WORK="$(mktemp -d)"
PIDS=()
cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  [ -n "${WINEPREFIX:-}" ] && wineserver -k 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT
cd "$WORK"

fail() {
  echo "windows-test: FAIL: $*" >&2
  for f in log.txt loader.err sim.err; do
    [ -s "$f" ] && { echo "--- $f" >&2; tail -n 40 "$f" >&2; }
  done
  exit 1
}

wait_for() { # tenths, command...
  local limit=$1 i=0
  shift
  until "$@"; do
    i=$((i + 1))
    [ "$i" -lt "$limit" ] || return 1
    sleep 0.1
  done
}

# A wine prefix of our own for every run, copied from one made once per wine version: the
# first start of a prefix takes half a minute, a copy a moment. No Mono or Gecko prompts.
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
TEMPLATE="$CACHE/wineprefix-$(wine --version 2>/dev/null | tr -c 'a-zA-Z0-9.\n' '_')"
if [ ! -f "$TEMPLATE/.k3xx-ready" ]; then
  echo "windows-test: making a wine prefix in $TEMPLATE"
  rm -rf "$TEMPLATE"
  WINEPREFIX="$TEMPLATE" wineboot -i >/dev/null 2>&1 || true
  WINEPREFIX="$TEMPLATE" wineserver -w
  [ -f "$TEMPLATE/system.reg" ] || fail "wineboot made no prefix"
  touch "$TEMPLATE/.k3xx-ready"
fi
export WINEPREFIX="$WORK/prefix"
cp -a "$TEMPLATE" "$WINEPREFIX"
rm -f "$WINEPREFIX/.k3xx-ready"

# The unit simulator on one pseudo-terminal, its memories in a state file that it writes when it
# ends; a null-modem pair for the serial layer's tests.
SIM_PID=""
start_sim() {
  rm -f "$WORK/unit.state" sim.out
  "$LINUX_BUILD/k3xx-sim" --firmware "$LINUX_BUILD/firmware" --link "$WORK/ttyK3XX" --state "$WORK/unit.state" \
    --loader-idle-ms 1500 >sim.out 2>sim.err &
  SIM_PID=$!
  PIDS+=("$SIM_PID")
  wait_for 100 grep -q '^PORT ' sim.out || fail "the unit simulator did not start"
}
stop_sim() {
  kill "$SIM_PID"
  wait "$SIM_PID" 2>/dev/null || true
}
start_sim
socat pty,raw,echo=0,link="$WORK/ttyPairA" pty,raw,echo=0,link="$WORK/ttyPairB" 2>socat.err &
PIDS+=($!)
wait_for 100 test -e "$WORK/ttyPairB" || fail "socat made no port pair"

wine reg add 'HKLM\Software\Wine\Ports' /v COM5 /d "$WORK/ttyK3XX" /f >/dev/null
wine reg add 'HKLM\Software\Wine\Ports' /v COM7 /d "$WORK/ttyPairA" /f >/dev/null
wine reg add 'HKLM\Software\Wine\Ports' /v COM8 /d "$WORK/ttyPairB" /f >/dev/null
# The device links follow the key when the wine server starts again.
wineserver -k
wineserver -w
wine reg query 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' >serialcomm.txt 2>&1 || true
for port in COM5 COM7 COM8; do
  grep -q "$port" serialcomm.txt || fail "wine did not map $port: $(cat serialcomm.txt)"
done

if [ -n "$SCREENSHOT" ]; then
  # The wizard's first page, after the licence, with the port list as wine shows it.
  wine "$BUILD/k3xx-loader.exe" >loader.out 2>loader.err &
  PIDS+=($!)
  window_titled() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1; }
  has_window() { [ -n "$(window_titled "$1")" ]; }
  wait_for 600 has_window "License Agreement" || fail "no licence dialog"
  sleep 1
  xdotool windowfocus --sync "$(window_titled "License Agreement")" 2>/dev/null || true
  xdotool key --clearmodifiers Tab Return
  wait_for 300 has_window "K3XX Firmware Loader" || fail "no wizard window"
  sleep 1
  xdotool windowfocus --sync "$(window_titled "K3XX Firmware Loader")" 2>/dev/null || true
  xdotool key --clearmodifiers alt+n
  sleep 3
  # The port box opened, to show the COM ports as wine lists them; the list is a window of its
  # own, so the picture is taken from the screen, cut to the wizard.
  WIZARD="$(window_titled "K3XX Firmware Loader")"
  eval "$(xdotool getwindowgeometry --shell "$WIZARD")"
  xdotool mousemove --window "$WIZARD" $((WIDTH * 598 / 1000)) $((HEIGHT * 54 / 100)) click 1
  sleep 2
  import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$SCREENSHOT"
  echo "windows-test: $SCREENSHOT"
  exit 0
fi

started=$(date +%s)
echo "windows-test: core tests"
# Without the display: a test that would show a message box fails instead of waiting for a click.
K3XX_TEST_COM_PAIR="COM7,COM8" env -u DISPLAY wine "$BUILD/k3xx_core_tests.exe" \
  --gtest_filter="$(sed -n 's/^K3XX_WINDOWS_TEST_FILTER:STRING=//p' "$BUILD/CMakeCache.txt")" \
  >core.out 2>&1 || { cat core.out; fail "core tests"; }
grep -E '^\[  (PASSED|SKIPPED) ' core.out
if grep -q '^\[  SKIPPED ' core.out; then
  cat core.out
  fail "core tests were skipped"
fi
echo "windows-test: core tests passed in $(($(date +%s) - started)) s"

# A main image that differs from what the simulated unit holds: pseudo-random bytes, with the
# unit's own last bytes (configuration word, ID code, reset vector) and the configuration word
# that the command line stamps.
python3 - "$LINUX_BUILD/firmware/manifest.txt" <<'EOF'
import random, sys, os
folder = os.path.dirname(sys.argv[1])
image = None
for line in open(sys.argv[1]):
    fields = line.split()
    if len(fields) >= 3 and fields[0] == "mcu" and fields[1] == "K330_GX40B_DAB":
        image = open(os.path.join(folder, fields[2]), "rb").read()
assert image is not None and len(image) == 0x30000
rng = random.Random(14)
data = bytearray(rng.getrandbits(8) for _ in range(0x30000))
data[0x2FFD8:] = image[0x2FFD8:]
data[0x2FFD8:0x2FFDC] = bytes([0x01, 0x00, 0x01, 0x00])
open("main.bin", "wb").write(data)
with open("main.s19", "w") as out:
    for offset in range(0, len(data), 32):
        chunk = data[offset:offset + 32]
        address = 0xD0000 + offset
        record = bytes([len(chunk) + 4, address >> 16 & 0xFF, address >> 8 & 0xFF, address & 0xFF]) + chunk
        out.write("S2" + record.hex().upper() + "%02X\n" % (~sum(record) & 0xFF))
    # The end record that closes a file of S2 records.
    out.write("S804000000FB\n")
EOF

# The main section of the simulator's state file: what the unit's main flash holds.
state_main() {
  python3 - "$WORK/unit.state" <<'EOF'
import sys
data = open(sys.argv[1], "rb").read()
header, _, rest = data.partition(b"\n")
assert header.startswith(b"K3XX-SIM-STATE")
while rest:
    line, _, rest = rest.partition(b"\n")
    name, size = line.split()
    if name == b"main":
        sys.stdout.buffer.write(rest[:int(size)])
        break
    rest = rest[int(size):]
EOF
}

# run_program NAME EXE ARGS...: a run from files against the simulator on COM5 that must end by
# itself with status 0, leaving main.bin in the unit's main flash.
run_program() {
  local name="$1" exe="$2" status=0 i=0
  shift 2
  rm -f log.txt
  started=$(date +%s)
  wine "$exe" "$@" >loader.out 2>loader.err &
  local pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    i=$((i + 1))
    [ "$i" -lt 6000 ] || { kill "$pid"; fail "$name did not end within 10 minutes"; }
    sleep 0.1
  done
  wait "$pid" || status=$?
  [ "$status" -eq 0 ] || fail "$name ended with status $status"
  grep -q "found K330 on COM5" log.txt || fail "$name did not find the unit on COM5"
  stop_sim
  test -s "$WORK/unit.state" || fail "the simulator saved no state"
  state_main >flash.bin
  cmp -s flash.bin main.bin || fail "$name: the unit's main flash differs from the image sent"
  echo "windows-test: $name loaded the main image byte for byte in $(($(date +%s) - started)) s"
}

run_program k3xx-loader.exe "$BUILD/k3xx-loader.exe" -auto -com COM5 -mcu main.s19 01000100 -fast
if [ -x "$BUILD/k3xx-flash.exe" ]; then
  # A fresh unit again, so that the second load has something to change.
  start_sim
  run_program k3xx-flash.exe "$BUILD/k3xx-flash.exe" load --port COM5 --mcu main.s19 01000100 --fast
else
  echo "windows-test: no k3xx-flash.exe in this build"
fi
# The installer, silent, and its uninstaller: files, Start-menu entries, the entry in the list of
# installed programs, and nothing of them left afterwards.
if [ -f "$BUILD/dist/k3xx-loader-setup.exe" ]; then
  INSTALLED="$WINEPREFIX/drive_c/Program Files/K3XX Firmware Loader"
  MENU="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/K3XX Firmware Loader"
  UNINSTALL_KEY='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\K3XX Firmware Loader'
  wine "$BUILD/dist/k3xx-loader-setup.exe" /S || fail "the installer failed"
  wineserver -w
  cmp -s "$INSTALLED/k3xx-loader.exe" "$BUILD/k3xx-loader.exe" || fail "the installer did not install k3xx-loader.exe"
  if [ -f "$BUILD/k3xx-flash.exe" ]; then
    cmp -s "$INSTALLED/k3xx-flash.exe" "$BUILD/k3xx-flash.exe" || fail "the installer did not install k3xx-flash.exe"
  fi
  test -f "$MENU/K3XX Firmware Loader.lnk" || fail "no Start-menu entry"
  test -f "$MENU/Uninstall K3XX Firmware Loader.lnk" || fail "no uninstaller in the Start menu"
  wine reg query "$UNINSTALL_KEY" >/dev/null 2>&1 || fail "the program is not in the list of installed programs"
  wine "$INSTALLED/uninstall.exe" /S || fail "the uninstaller failed"
  # The uninstaller runs on from a copy of itself and removes the folder when it is done.
  wait_for 300 test ! -e "$INSTALLED" || fail "the uninstaller left $INSTALLED"
  wineserver -w
  test ! -e "$MENU" || fail "the uninstaller left the Start-menu entries"
  ! wine reg query "$UNINSTALL_KEY" >/dev/null 2>&1 || fail "the uninstaller left its registry entry"
  echo "windows-test: the installer installs and the uninstaller removes the program"
fi
echo "windows-test: all passed"
