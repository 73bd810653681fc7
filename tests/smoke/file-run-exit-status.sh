#!/bin/bash
# A scripted run from files with "-fast" against the unit simulator ends by itself at the
# summary: status 0 when the module it loads reports success, non-zero when the load fails
# (here the user, asked whether to retry, ends the remaining steps).
LOADER="$1"
SIM="$2"
FIRMWARE="$3"
. "$(dirname "$0")/harness.sh"

SIM_PID=""
start_sim() {
  [ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null && wait "$SIM_PID" 2>/dev/null
  rm -f sim.out
  "$SIM" --firmware "$FIRMWARE" --link "$WORK/ttyK3XX" --dsp-program-ms 200 --loader-idle-ms 300 "$@" \
    >sim.out 2>sim.err &
  SIM_PID=$!
  local i=0
  until grep -q '^PORT ' sim.out 2>/dev/null; do
    i=$((i + 1))
    [ $i -lt 600 ] || fail "the unit simulator did not start"
    sleep 0.1
  done
}
trap 'cleanup; [ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null' EXIT

# A DSP master image file: a header line, then one word per line.
{
  echo "words,"
  for i in $(seq 1 200); do echo "0x$(printf '%08X' $((i * 2654435761 % 4294967296))),"; done
} >master.txt

start_sim
start_loader -com "$WORK/ttyK3XX" -dsp master.txt -fast
wait_for_exit 900 || fail "the run did not end by itself"
[ "$STATUS" -eq 0 ] || fail "status $STATUS after a successful load"
wait_for_log "found K330 on $WORK/ttyK3XX" 10 || fail "the unit was not found"

start_sim --fault-checksum dsp --fault-loads 99
rm -f log.txt
start_loader -com "$WORK/ttyK3XX" -dsp master.txt -fast
wait_for_window "Firmware Load Error - Retry[?]" 600 || fail "no retry question after a failed load"
keys_to "Firmware Load Error - Retry[?]" Escape
wait_for_exit 300 || fail "the run did not end after the remaining steps were ended"
failed_cleanly "status 0 after a failed load"
echo "successful run: 0; failed run: $STATUS"
