#!/bin/bash
# The settings options of the real program against the unit simulator, each run with "-fast" so
# that it ends by itself at the summary: a backup and a restore into a factory-fresh unit exit 0;
# a restore that the unit does not echo exits non-zero; a damaged file ends the run with an error
# box before the unit hears a single byte.
LOADER="$1"
SIM="$2"
FIRMWARE="$3"
. "$(dirname "$0")/harness.sh"

start_sim() {
  start_unit --link "$WORK/ttyK3XX" --loader-idle-ms 300 "$@"
}

ACCENTED=$'Caf\xe9'
start_sim --state before.state --setting "Source2.Name=$ACCENTED" --setting Main.Volume=-35
start_loader -com "$WORK/ttyK3XX" -backup-settings backup.txt -fast
wait_for_exit 600 || fail "the backup did not end by itself"
[ "$STATUS" -eq 0 ] || fail "status $STATUS after a backup"
grep -q "user settings: Saved (615 of 615 reported)" log.txt || fail "no saved count in the log"
grep -qa "^Source2.Name=$ACCENTED\$" backup.txt || fail "the backup lacks the accented name"
[ "$(wc -l <backup.txt)" -eq 615 ] || fail "the backup does not hold 615 lines"

start_sim --state after.state
rm -f log.txt
start_loader -com "$WORK/ttyK3XX" -restore-settings backup.txt -fast
wait_for_exit 600 || fail "the restore did not end by itself"
[ "$STATUS" -eq 0 ] || fail "status $STATUS after a restore"
grep -q "user settings: Restored (615 of 615 echoed)" log.txt || fail "no restored count in the log"
stop_unit
grep -qa "Source2.Name=$ACCENTED" after.state || fail "the unit does not hold the accented name again"
grep -qa "Main.Volume=-35" after.state || fail "the unit does not hold the volume again"

printf 'Main.Volume=-20\nZone2.Mute=On\n' >few.txt
start_sim --fault-no-settings-echo
rm -f log.txt
start_loader -com "$WORK/ttyK3XX" -restore-settings few.txt -fast
wait_for_exit 600 || fail "the unechoed restore did not end by itself"
[ "$STATUS" -ne 0 ] || fail "status 0 after a restore without echoes"
UNECHOED=$STATUS

printf 'Main.Volume=-20\nZone2.Mute On\n' >damaged.txt
start_sim --transcript transcript.txt
rm -f log.txt
start_loader -com "$WORK/ttyK3XX" -restore-settings damaged.txt -fast
wait_for_window "Error" 300 || fail "no error box for a damaged file"
keys_to "Error" Return
wait_for_exit 300 || fail "the run did not end after the error box"
[ "$STATUS" -ne 0 ] || fail "status 0 after a damaged file"
grep -q "damaged.txt, line 2: " log.txt || fail "the log does not name the damaged line"
stop_unit
if grep -qa "Main.Volume" transcript.txt; then fail "a set command reached the unit"; fi
echo "backup: 0; restore: 0; restore without echoes: $UNECHOED; damaged file: $STATUS"
