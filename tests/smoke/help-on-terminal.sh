#!/bin/sh
# k3xx-loader --help and --version from a terminal, or where no window can be shown: the text on
# standard output, exit status 0, and no window (without a display the toolkit could not start).
# Usage: help-on-terminal.sh LOADER VERSION
LOADER="$1"
VERSION="$2"
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

out="$(env -u DISPLAY -u WAYLAND_DISPLAY "$LOADER" --version 2>&1)"
status=$?
[ "$status" -eq 0 ] || fail "--version without a display ends with $status"
[ "$out" = "k3xx-loader $VERSION" ] || fail "--version without a display prints: $out"

out="$(env -u DISPLAY -u WAYLAND_DISPLAY "$LOADER" --HELP 2>&1)"
status=$?
[ "$status" -eq 0 ] || fail "--help without a display ends with $status"
for word in "Usage: k3xx-loader [options]" "-mcu <file> [video config]" "-restore-settings <file>" "--version" \
    "K3XX Firmware Loader $VERSION" "Log: "; do
  printf '%s\n' "$out" | grep -qF -- "$word" || fail "--help without a display lacks '$word': $out"
done
printf '%s\n' "$out" | grep -q "Unable to initialize" && fail "--help tried to start the toolkit: $out"

# On a terminal (script gives the program one) the display is not even opened: the one named here
# does not exist, and the toolkit would end the program with 255 on it.
if command -v script >/dev/null 2>&1; then
  out="$(DISPLAY=:987 script -qec "\"$LOADER\" --version" /dev/null 2>&1)"
  status=$?
  out="$(printf '%s' "$out" | tr -d '\r')"
  [ "$status" -eq 0 ] || fail "--version on a terminal ends with $status"
  [ "$out" = "k3xx-loader $VERSION" ] || fail "--version on a terminal prints: $out"
fi

[ "$failures" -eq 0 ] || exit 1
echo "--help and --version answer on standard output"
