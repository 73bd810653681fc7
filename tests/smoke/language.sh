#!/bin/bash
# The windows follow the system's language, the log does not: with LANG=de_DE.UTF-8 the licence
# dialog, the wizard and an error box carry their German titles and the log names "language: de";
# with LC_ALL=C everything is English and the log names "language: en". Both runs write the same
# log lines, in English, apart from that one.
LOADER="$1"
. "$(dirname "$0")/harness.sh"

# log_lines FILE: the messages of a log without time stamps and without the language line.
log_lines() {
  sed 's/^\[[^]]*\]: //' "$1" | grep -v '^language: ' | grep -v '^$' | LC_ALL=C sort -u
}

# run LANGUAGE LICENCE_TITLE WIZARD_TITLE ERROR_TITLE: a start that accepts the licence and shows
# the wizard, then one refused for a file that cannot be opened; the logs go to LANGUAGE-*.txt.
run() {
  local language="$1" licence="$2" wizard="$3" error="$4"
  start_loader
  wait_for_window "$licence" || fail "$language: no licence agreement titled $licence"
  keys_to "$licence" Tab Return
  wait_for_window "$wizard" 100 || fail "$language: no wizard titled $wizard"
  grep -qx '\[[0-9-]* [0-9:]*\]: language: '"$language" log.txt || fail "$language: the log does not name language: $language"
  kill "$PID"
  wait "$PID" 2>/dev/null
  PID=""
  mv log.txt "$language-wizard.txt"

  start_loader -mcu "$WORK/missing.mot"
  wait_for_window "$error" || fail "$language: no error box titled $error for a missing file"
  keys_to "$error" Return
  wait_for_exit 100 || fail "$language: the program did not end after the error box"
  grep -qF ": Cannot load $WORK/missing.mot: the file cannot be opened." log.txt \
    || fail "$language: the log does not give the refused file in English"
  mv log.txt "$language-error.txt"
}

LANG=de_DE.UTF-8
run de "Lizenzvereinbarung" "K3XX Firmware-Ladeprogramm" "Fehler"
export LC_ALL=C
run en "License Agreement" "K3XX Firmware Loader" "Error"

for part in wizard error; do
  LC_ALL=C grep -q '[^ -~]' "de-$part.txt" && fail "the German run logged characters outside ASCII: $(cat "de-$part.txt")"
  diff <(log_lines "de-$part.txt") <(log_lines "en-$part.txt") >diff.txt \
    || fail "the German and the English run logged different lines: $(cat diff.txt)"
done
echo "German titles with language: de, English with language: en; the same English log lines in both"
