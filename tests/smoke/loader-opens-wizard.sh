#!/bin/sh
# The program starts, writes its start line to log.txt in the current directory, and shows the
# wizard window titled "K3XX Firmware Loader". Needs a display (./test runs under Xvfb).
set -u
LOADER="$1"
WORK="$(mktemp -d)"
cleanup() {
  [ -n "${PID:-}" ] && kill "$PID" 2>/dev/null && wait "$PID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT
cd "$WORK" || exit 1
"$LOADER" >stdout.txt 2>stderr.txt &
PID=$!

found=no
i=0
while [ $i -lt 300 ]; do
  if ! kill -0 "$PID" 2>/dev/null; then
    echo "the loader ended by itself:" >&2
    cat stderr.txt >&2
    exit 1
  fi
  if xwininfo -root -tree 2>/dev/null | grep -q '"K3XX Firmware Loader"'; then
    found=yes
    break
  fi
  sleep 0.1
  i=$((i + 1))
done
if [ "$found" != yes ]; then
  echo "no window titled K3XX Firmware Loader appeared" >&2
  exit 1
fi
if ! grep -q "^\[[0-9-]* [0-9:]*\]: program start: $LOADER\$" log.txt; then
  echo "log.txt lacks the start line:" >&2
  cat log.txt >&2
  exit 1
fi
echo "wizard window shown, start line logged"
