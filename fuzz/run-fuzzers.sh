#!/bin/sh
# Builds the libFuzzer targets with clang in their own build folder and runs each for
# a bounded time (FUZZ_SECONDS, default 60). Findings are written to the build folder.
# Targets: the S-record and DSP text readers (files users name), and the unit's replies through a
# port whose device is the input: the line reader, the settings retrieval and restore, and
# detection's reading of model, identity, build string and versions; and the simulator's reader of
# the wire traces that --replay plays.
#   fuzz/run-fuzzers.sh [seconds]
set -e
cd "$(dirname "$0")/.."
SECONDS_EACH="${1:-${FUZZ_SECONDS:-60}}"
BUILD_DIR="${K3XX_FUZZ_BUILD_DIR:-build-fuzz}"
CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -DK3XX_BUILD_FUZZERS=ON -DK3XX_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD_DIR" -j 2 --target srecord_fuzzer dsp_fuzzer line_fuzzer settings_fuzzer detection_fuzzer \
  replay_trace_fuzzer

# Seeds: a few valid inputs for each reader (the first byte chooses the chunk size).
seeds="$BUILD_DIR/fuzz-seeds"
mkdir -p "$seeds/srecord" "$seeds/dsp" "$seeds/line" "$seeds/settings" "$seeds/detection" "$seeds/replay_trace"
printf '\020S00F000068656C6C6F202020202000003C\nS2140D0000000102030405060708090A0B0C0D0E0F5A\ns2080001000102030469\r\nS804000000FB\n' >"$seeds/srecord/valid"
printf '\003S2240FFFE0FFEEDDCCBBAA99887766554433221100FFEEDDCCBBAA9988776655443322110012\rS9030000FC' >"$seeds/srecord/top"
printf '\007address,data\n0x10, // first\n  20,\n030,x\n// 7,\nno comma\n0XFFFFFFFF,\n' >"$seeds/dsp/valid"
printf '\0014294967295' >"$seeds/dsp/number"

printf '\r\nMain.Model=K330\rMain.Serial=K3X0012345\n\n' >"$seeds/line/replies"
printf 'Main.Model=K330\r\0\377abc\rmain.model=K310\r' >"$seeds/line/binary"
printf '\037Main.Volume=-35\rSource2.Name=Caf\351\rSource10.VideoFormat=HDMI\rTuner.AMStep=9\rMain.Volume=-35\r' >"$seeds/settings/replies"
printf '\002Unknown.Key=1\rPreset4.Name=Night\r=\r==\rZone2.Mute\r' >"$seeds/settings/odd"
printf 'Main.Model=K330\rMain.Serial=K3X0012345\rVideo.Config=01000100\rMain.Build=K330_GX40B_DAB\rMain.Version=v1.38\rDSP.Version=v1.04d\rVideo.Version=v1.05 beta 4\r' >"$seeds/detection/unit"
printf 'Main.Model=K310\rMain.Serial=\rVideo.Config=zz\rMain.Build=\rMain.Version=v1.3\rDSP.Version=v1.01c\rVideo.Version=\rTuner.AMStep=9\r' >"$seeds/detection/sparse"

printf '# k3xx wire trace, format 2\n  10 PORT  /dev/ttyUSB0\n  20 OPEN  115200\n  30 PURGE input\n  40 TX    115200  0d 4d 61 69 6e 2e 4d 6f 64 65 6c 3f 0d           |.Main.Model?.|\n  50 RX    115200  4d 61 69 6e 2e 4d 6f 64 65 6c 3d 4b 33 33 30 0d  |Main.Model=K330.|\n  60 +             0d                                               |.|\n  70 TX    115200  BLOCK 1024 bytes, CRC-32 117b69de\n  80 TXFAIL 300 of 1024 bytes written: input/output error\n  90 LOST\n 100 PORT  /dev/ttyUSB1\n 110 OPEN  115200\n 120 RATE  9600\n 130 BREAK on\n 140 BREAK off\n 150 PURGE input output\n 160 RX      9600  b0   |.|\n 170 CLOSE\n' >"$seeds/replay_trace/session"
printf '  10 TX    115200  BLOCK 99999999999 bytes, CRC-32 zzzzzzzz\n  20 RX    115200  4d 61 69 6e 2e 4d 6f 64 65 6c 3d 4b 3' >"$seeds/replay_trace/damaged"

status=0
for name in srecord dsp line settings detection replay_trace; do
  corpus="$BUILD_DIR/fuzz-corpus/$name"
  artifacts="$BUILD_DIR/fuzz-findings/$name/"
  mkdir -p "$corpus" "$artifacts"
  echo "== $name: $SECONDS_EACH s"
  if ! "$BUILD_DIR/fuzz/${name}_fuzzer" -max_total_time="$SECONDS_EACH" -print_final_stats=1 \
      -artifact_prefix="$artifacts" "$corpus" "$seeds/$name" 2>"$BUILD_DIR/fuzz-$name.log"; then
    status=1
    echo "FINDING: see $artifacts and $BUILD_DIR/fuzz-$name.log"
  fi
  grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb|stat::new_units_added)' "$BUILD_DIR/fuzz-$name.log" || true
  grep -E 'cov: ' "$BUILD_DIR/fuzz-$name.log" | tail -1 || true
done
exit $status
