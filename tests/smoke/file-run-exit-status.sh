#!/bin/bash
# A scripted run from files with "-fast" against the unit simulator ends by itself at the
# summary: status 0 when the module it loads reports success, non-zero when the load fails
# (here the user, asked whether to retry, ends the remaining steps).
LOADER="$1"
SIM="$2"
FIRMWARE="$3"
. "$(dirname "$0")/harness.sh"

start_sim() {
  start_unit --link "$WORK/ttyK3XX" --dsp-program-ms 200 --loader-idle-ms 300 "$@"
}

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
