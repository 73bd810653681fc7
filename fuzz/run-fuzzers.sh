#!/bin/sh
# Builds the libFuzzer targets with clang in their own build folder and runs each for a bounded time
# (FUZZ_SECONDS, default 60), FUZZ_JOBS of them at once (default 1). Findings are written to the build
# folder; the status is 1 when a target found something, 2 when they could not be built.
# Targets: the S-record and DSP text readers (files users name); the unit's replies through a port
# whose device is the input: the line reader, the settings retrieval and restore, detection's reading
# of model, identity, build string and versions, and the loaders' binary replies (acknowledgements,
# boot ROM, DSP and GX40B checksums); the two command lines; settings files and snapshots written and
# read back; the bench report read back and appended to; the simulator's reader of the wire traces
# that --replay plays.
#   fuzz/run-fuzzers.sh [seconds]
# ./test runs it for a few seconds per target (ctest fuzz.short-runs), so that a target that no
# longer builds or finds something at once fails the suite.
set -e
cd "$(dirname "$0")/.."
SECONDS_EACH="${1:-${FUZZ_SECONDS:-60}}"
JOBS="${FUZZ_JOBS:-1}"
BUILD_DIR="${K3XX_FUZZ_BUILD_DIR:-build-fuzz}"
TARGETS="srecord dsp line settings detection binary_reply settings_file command_line flash_command_line bench_report
  replay_trace"
if ! CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -DK3XX_BUILD_FUZZERS=ON -DK3XX_BUILD_TESTS=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$BUILD_DIR.configure.log" 2>&1; then
  cat "$BUILD_DIR.configure.log"
  exit 2
fi
cmake --build "$BUILD_DIR" -j "${FUZZ_BUILD_JOBS:-2}" --target k3xx_fuzzers || exit 2

# Seeds: a few valid inputs for each reader (for the line readers the first byte chooses the chunk size).
seeds="$BUILD_DIR/fuzz-seeds"
for name in $TARGETS; do mkdir -p "$seeds/$name"; done
printf '\020S00F000068656C6C6F202020202000003C\nS2140D0000000102030405060708090A0B0C0D0E0F5A\ns2080001000102030469\r\nS5030002FA\nS804000000FB\n' >"$seeds/srecord/valid"
printf '\003S2240FFFE0FFEEDDCCBBAA99887766554433221100FFEEDDCCBBAA9988776655443322110012\rS9030000FC' >"$seeds/srecord/top"
printf '\007address,data\n0x10, // first\n  20,\n030,x\n// 7,\nno comma\n0XFFFFFFFF,\n' >"$seeds/dsp/valid"
printf '\0014294967295' >"$seeds/dsp/number"
printf '\r\nMain.Model=K330\rMain.Serial=K3X0012345\n\n' >"$seeds/line/replies"
printf 'Main.Model=K330\r\0\377abc\rmain.model=K310\r' >"$seeds/line/binary"
printf '\037Main.Volume=-35\rSource2.Name=Caf\351\rSource10.VideoFormat=HDMI\rTuner.AMStep=9\rMain.Volume=-35\r' >"$seeds/settings/replies"
printf '\002Unknown.Key=1\rPreset4.Name=Night\r=\r==\rZone2.Mute\r' >"$seeds/settings/odd"
printf 'Main.Model=K330\rMain.Serial=K3X0012345\rVideo.Config=01000100\rMain.Build=K330_GX40B_DAB\rMain.Version=v1.38\rDSP.Version=v1.04d\rVideo.Version=v1.05 beta 4\r' >"$seeds/detection/unit"
printf 'Main.Model=K310\rMain.Serial=\rVideo.Config=zz\rMain.Build=\rMain.Version=v1.3\rDSP.Version=v1.01c\rVideo.Version=\rTuner.AMStep=9\r' >"$seeds/detection/sparse"
printf '\000Main.Upgrade=MCU\rOKOKOKOKNGOK\rOK\r' >"$seeds/binary_reply/main"
printf '\002\000\260\260\200\214VER.1.00\200\014OK' >"$seeds/binary_reply/bootrom"
printf '\003OK\rOKOK\r\0\0\0\0\253\315\022\064' >"$seeds/binary_reply/dsp"
printf '\004Main.Upgrade=GX40B\rOK\r\0\0\0\0\0\0\0\0OK' >"$seeds/binary_reply/gx40b"
printf 'Main.Volume=-35\nSource2.Name=Caf\351\r\nZone2.Mute\n\n=x\nMain.Volume\0-30\0Preset1.Name\0Caf\351 \033[2J\0' >"$seeds/settings_file/snapshot"
printf -- '-mcu\0main.s19\00001000100\0-dsp\0NULL\0slave.txt\0-com\0com3\0-fast' >"$seeds/command_line/files"
printf -- '-AUTO\0-Model\0k310\0-restore-settings\0s.txt\0-log-settings' >"$seeds/command_line/options"
printf -- 'load\0--port\0/dev/ttyUSB0\0--mcu\0main.s19\00001000100\0--fast\0--retries\0003' >"$seeds/flash_command_line/load"
printf -- 'watch\0--port\0A\0--port\0B\0--dsp\0--report\0r.jsonl' >"$seeds/flash_command_line/watch"
printf '\011{"time":"2026-12-16T07:01:02+01:00","serial":"K3X0012345","result":"OK"}\n{"time":1}\n{"ser' >"$seeds/bench_report/records"

printf '# k3xx wire trace, format 2\n  10 PORT  /dev/ttyUSB0\n  20 OPEN  115200\n  30 PURGE input\n  40 TX    115200  0d 4d 61 69 6e 2e 4d 6f 64 65 6c 3f 0d           |.Main.Model?.|\n  50 RX    115200  4d 61 69 6e 2e 4d 6f 64 65 6c 3d 4b 33 33 30 0d  |Main.Model=K330.|\n  60 +             0d                                               |.|\n  70 TX    115200  BLOCK 1024 bytes, CRC-32 117b69de\n  80 TXFAIL 300 of 1024 bytes written: input/output error\n  90 LOST\n 100 PORT  /dev/ttyUSB1\n 110 OPEN  115200\n 120 RATE  9600\n 130 BREAK on\n 140 BREAK off\n 150 PURGE input output\n 160 RX      9600  b0   |.|\n 170 CLOSE\n' >"$seeds/replay_trace/session"
printf '  10 TX    115200  BLOCK 99999999999 bytes, CRC-32 zzzzzzzz\n  20 RX    115200  4d 61 69 6e 2e 4d 6f 64 65 6c 3d 4b 3' >"$seeds/replay_trace/damaged"

status=0
run_one() {
  name="$1"
  corpus="$BUILD_DIR/fuzz-corpus/$name"
  artifacts="$BUILD_DIR/fuzz-findings/$name/"
  mkdir -p "$corpus" "$artifacts"
  extra=""
  # k3xx-flash's parser prints its help and refusals to the terminal.
  [ "$name" = flash_command_line ] && extra="-close_fd_mask=3"
  # shellcheck disable=SC2086
  if ! "$BUILD_DIR/fuzz/${name}_fuzzer" -max_total_time="$SECONDS_EACH" -print_final_stats=1 -timeout=20 $extra \
      -artifact_prefix="$artifacts" "$corpus" "$seeds/$name" >"$BUILD_DIR/fuzz-$name.log" 2>&1; then
    echo "FINDING in $name: see $artifacts and $BUILD_DIR/fuzz-$name.log"
    return 1
  fi
  return 0
}
report() {
  name="$1"
  echo "== $name: $SECONDS_EACH s"
  grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb|stat::new_units_added)' "$BUILD_DIR/fuzz-$name.log" || true
  grep -E 'cov: ' "$BUILD_DIR/fuzz-$name.log" | tail -1 || true
}
running=0
pids=""
for name in $TARGETS; do
  run_one "$name" &
  pids="$pids $!"
  running=$((running + 1))
  if [ "$running" -ge "$JOBS" ]; then
    for pid in $pids; do wait "$pid" || status=1; done
    pids=""
    running=0
  fi
done
for pid in $pids; do wait "$pid" || status=1; done
for name in $TARGETS; do report "$name"; done
exit $status
