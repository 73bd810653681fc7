#!/bin/sh
# Every module loaded through k3xx-flash against the unit simulator at line rate (115200 bit/s, 8N1):
# the main image on both paths (through the running firmware and through the boot ROM of a unit in
# recovery mode), the settings round trip around a main load, the DSP images, the GX40 image and a
# GX40B load of three sectors, each timed from k3xx-flash's own trace against the line's limit; then
# detection on the wizard's own step (bench/detection.sh). About 6 minutes.
#   bench/flash-line-rate.sh [FILTER]   FILTER: a --benchmark_filter, e.g. BM_FlashDsp
# Results: printed, and as JSON in build/bench/flash-line-rate.json. ./test does not run it.
set -e
cd "$(dirname "$0")/.."
BUILD_DIR="${K3XX_BUILD_DIR:-build}"
if [ -z "${K3XX_BUILD_DIR:-}" ]; then
  ./build.sh >/dev/null
fi
date -u '+%Y-%m-%d %H:%M UTC'
uname -srm
uptime
"$BUILD_DIR/bench/flash_line_rate_bench" --benchmark_filter="${1:-.}" \
  --benchmark_out="$BUILD_DIR/bench/flash-line-rate.json" --benchmark_out_format=json \
  --benchmark_counters_tabular=true
uptime
if [ -z "${1:-}" ]; then
  bench/detection.sh
fi
