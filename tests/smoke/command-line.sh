#!/bin/bash
# The command line of the real program: a bad option shows the help screen and ends it; a file
# that cannot be used is named in an error box and the log; a file option skips the licence and
# the welcome page, and a "-fast" run that finds no unit ends by itself with a failure status.
LOADER="$1"
. "$(dirname "$0")/harness.sh"

for bad in "-h" "-model K200" "auto"; do
  rm -f log.txt
  # shellcheck disable=SC2086
  start_loader $bad
  wait_for_window "Command Line Options" || fail "no help screen for: $bad"
  [ -z "$(windows_titled "License Agreement")" ] || fail "licence asked before the help screen"
  keys_to "Command Line Options" Return
  wait_for_exit 100 || fail "the program did not end after the help screen for: $bad"
  failed_cleanly "status 0 after the help screen for: $bad"
  wait_for_log "command line: $LOADER $bad" 10 || fail "command line not logged for: $bad"
done

rm -f log.txt
start_loader -mcu "$WORK/missing.s19"
wait_for_window "Error" || fail "no error box for a missing file"
keys_to "Error" Return
wait_for_exit 100 || fail "the program did not end after the error box"
failed_cleanly "status 0 for a missing file"
wait_for_log "Cannot load $WORK/missing.s19: the file cannot be opened." 10 || fail "the log does not name the file"

# A file name that is not UTF-8 is kept as the system gave it and named; the option after it stays
# an option.
rm -f log.txt
start_loader -mcu "$WORK/$(printf 'caf\351').s19" -fast
wait_for_window "Error" || fail "no error box for a missing file whose name is not UTF-8"
keys_to "Error" Return
wait_for_exit 100 || fail "the program did not end after the error box"
wait_for_log "Cannot load $WORK/caf\\xE9.s19: the file cannot be opened." 10 || fail "the log does not name the file as it is"

# A DSP image file: a header line, then one word per line.
printf 'words,\n0x00000001,\n0x00000002,\n' >master.txt
rm -f log.txt
start_loader -dsp master.txt -com "$WORK/ttyNOTHING" -fast
wait_for_exit 300 || fail "a -fast run without a unit did not end by itself"
failed_cleanly "status 0 although no unit was found"
wait_for_log "$WORK/ttyNOTHING selected" 10 || fail "detection did not start at once"
wait_for_log "no unit was found" 10 || fail "no unit was found not logged"
echo "help screen, error box and scripted run behave; exit status $STATUS"
