#!/bin/bash
# The program starts, writes its start line to log.txt in the current directory, asks for the
# licence agreement (Tab to "I Agree", Enter accepts) and shows the wizard window titled
# "K3XX Firmware Loader"; Ctrl+Shift+V shows the versions dialog and hides it again.
LOADER="$1"
. "$(dirname "$0")/harness.sh"

start_loader
wait_for_window "License Agreement" || fail "no licence agreement was asked for"
head -n 1 log.txt | grep -q "^\[[0-9-]* [0-9:]*\]: program start: $LOADER\$" || fail "log.txt does not begin with the start line"
sed -n 2p log.txt | grep -q "^\[[0-9-]* [0-9:]*\]: version: ${K3XX_VERSION:?}\$" || fail "log.txt lacks the version line after the start line"
keys_to "License Agreement" Tab Return
wait_for_window "K3XX Firmware Loader" 100 || fail "no window titled K3XX Firmware Loader appeared"
[ -z "$(windows_titled "License Agreement")" ] || fail "the licence dialog is still shown"

keys_to "K3XX Firmware Loader" ctrl+shift+v
wait_for_window "Versions" 50 || fail "Ctrl+Shift+V did not show the versions dialog"
keys_to "Versions" ctrl+shift+v
i=0
while [ -n "$(windows_titled "Versions")" ] && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
[ -z "$(windows_titled "Versions")" ] || fail "a second Ctrl+Shift+V did not hide the versions dialog"
echo "licence accepted, wizard window shown, versions dialog toggled"
