#!/bin/bash
# Start-up time to the first window and peak resident memory of the loader beside a minimal
# wxWidgets dialog program built the same way, both on the same Xvfb display, RUNS times each
# (default 5), alternating. Prints the medians and their ratios.
#   bench/startup.sh [runs]
set -u
cd "$(dirname "$0")/.."
ROOT="$(pwd)"
BUILD_DIR="${K3XX_BUILD_DIR:-build}"
RUNS="${1:-5}"
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi
LOADER="$ROOT/$BUILD_DIR/k3xx-loader"
MINIMAL="$ROOT/$BUILD_DIR/bench/minimal_dialog"
[ -x "$LOADER" ] && [ -x "$MINIMAL" ] || { echo "build first (./build.sh)" >&2; exit 1; }
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"

# run_once PROGRAM TITLE: prints "<milliseconds to the window> <peak RSS in KiB>"
run_once() {
  local program="$1" title="$2" start now pid window="" i=0
  start=$(date +%s%N)
  /usr/bin/time -f '%M' -o "$WORK/rss" "$program" >/dev/null 2>&1 &
  pid=$!
  while [ $i -lt 3000 ]; do
    window=$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -1)
    [ -n "$window" ] && break
    sleep 0.01
    i=$((i + 1))
  done
  now=$(date +%s%N)
  # let it settle as a user would see it, then end it
  sleep 1
  pkill -TERM -P "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  echo "$(( (now - start) / 1000000 )) $(tail -1 "$WORK/rss")"
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

: >"$WORK/loader.txt"; : >"$WORK/minimal.txt"
for _ in $(seq "$RUNS"); do
  run_once "$MINIMAL" "Minimal Dialog" >>"$WORK/minimal.txt"
  run_once "$LOADER" "License Agreement" >>"$WORK/loader.txt"
done
lt=$(cut -d' ' -f1 "$WORK/loader.txt" | median); lm=$(cut -d' ' -f2 "$WORK/loader.txt" | median)
mt=$(cut -d' ' -f1 "$WORK/minimal.txt" | median); mm=$(cut -d' ' -f2 "$WORK/minimal.txt" | median)
echo "start-up to the first window (median of $RUNS): loader $lt ms, minimal dialog $mt ms, ratio $(awk "BEGIN {printf \"%.2f\", $lt / $mt}")"
echo "peak resident memory (median of $RUNS):        loader $lm KiB, minimal dialog $mm KiB, ratio $(awk "BEGIN {printf \"%.2f\", $lm / $mm}")"
