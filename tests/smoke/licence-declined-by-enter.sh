#!/bin/bash
# Enter right after the licence dialog opens declines: the program ends without the wizard.
LOADER="$1"
. "$(dirname "$0")/harness.sh"

start_loader
wait_for_window "License Agreement" || fail "no licence agreement was asked for"
keys_to "License Agreement" Return
wait_for_exit 100 || fail "the program did not end after Enter"
failed_cleanly "a declined agreement ended with status 0"
grep -q "command line:" log.txt && fail "no command line was given"
echo "Enter declined the agreement; exit status $STATUS"
