#!/bin/sh
# Every transfer against the unit simulator at line rate (115200 bit/s, 8N1), each as a ratio to
# what the line allows, plus the loader's CPU per megabyte at full speed; then the start-up time
# and peak memory of the loader beside a minimal wxWidgets dialog program, and detection against
# the waits it prescribes.
#   bench/line-rate.sh          everyday run, about 6 minutes
#   bench/line-rate.sh --full   adds the whole GX40B flash at line rate (about 11 minutes more)
# Results: printed, and as JSON in build/bench/line-rate.json. Not part of ./test.
set -e
cd "$(dirname "$0")/.."
FILTER='-BM_Gx40bFull'
if [ "${1:-}" = "--full" ]; then
  FILTER='.'
fi
./build.sh >/dev/null
BUILD_DIR="${K3XX_BUILD_DIR:-build}"
date -u '+%Y-%m-%d %H:%M UTC'
uname -srm
grep -m1 'model name' /proc/cpuinfo || true
"$BUILD_DIR/bench/line_rate_bench" --benchmark_filter="$FILTER" \
  --benchmark_out="$BUILD_DIR/bench/line-rate.json" --benchmark_out_format=json \
  --benchmark_counters_tabular=true
bench/detection.sh
if [ -x bench/startup.sh ]; then
  bench/startup.sh
fi
