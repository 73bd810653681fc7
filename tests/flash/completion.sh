#!/bin/bash
# The bash completion of k3xx-flash after --port: the device paths of the machine's serial ports as
# `k3xx-flash ports --json` gives them, and nothing of their descriptions; a command's options
# after "-". bash-completion's own helpers are stood in for: only this script is under test.
# Usage: completion.sh K3XX_FLASH COMPLETION_FILE
FLASH="$1"
COMPLETION="$2"
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

_init_completion() {
  words=("${COMP_WORDS[@]}")
  cword=$COMP_CWORD
  cur="${COMP_WORDS[COMP_CWORD]}"
  prev="${COMP_WORDS[COMP_CWORD - 1]}"
}
_filedir() { COMPREPLY=("<files>"); }
complete() { :; }
# shellcheck source=/dev/null
. "$COMPLETION"

# The completions of the words given, the last one being completed.
completions() {
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMPREPLY=()
  _k3xx_flash
  printf '%s\n' "${COMPREPLY[@]}" | sort
}

expected="$("$FLASH" ports --json | python3 -c 'import json, sys; print("\n".join(sorted(p["path"] for p in json.load(sys.stdin))))')"
[ -n "$expected" ] || expected="<files>"
for command in load detect doctor watch; do
  got="$(completions "$FLASH" "$command" --port "")"
  [ "$got" = "$expected" ] || fail "$command --port offers '$got', not the ports' paths '$expected'"
done
got="$(completions "$FLASH" doctor --loopback "")"
[ "$got" = "$expected" ] || fail "doctor --loopback offers '$got'"

got="$(completions "$FLASH" load --fo)"
[ "$got" = "--force-mismatch" ] || fail "load --fo offers '$got'"

[ "$failures" -eq 0 ] || exit 1
echo "completion after --port offers: $(echo $expected)"
