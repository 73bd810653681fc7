#!/bin/sh
# Detection against k3xx-sim --line-rate, timed on the wizard's own step, RUNS times (default 3):
# the time from the start to the unit's identity and versions read, beside the waits the
# detection prescribes plus its questions' time on the line. Needs a build (./build.sh).
#   bench/detection.sh [runs]
set -e
cd "$(dirname "$0")/.."
BUILD_DIR="${K3XX_BUILD_DIR:-build}"
[ -x "$BUILD_DIR/bench/detection_bench" ] || { echo "build first (./build.sh)" >&2; exit 1; }
date -u '+%Y-%m-%d %H:%M UTC'
uptime
NO_AT_BRIDGE=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" "$BUILD_DIR/bench/detection_bench" "${1:-3}"
