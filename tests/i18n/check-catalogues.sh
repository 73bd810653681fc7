#!/bin/sh
# Checks every catalogue in po/ against the sources, with gettext's own tools only:
# - the template po/k3xx-loader.pot holds exactly the texts the sources mark today (a text added to
#   the code, or changed, fails until tools/update-translations.sh has run and it is translated);
# - each <language>.po translates every one of them, none fuzzy, and passes msgfmt --check
#   without a word;
# - each translation keeps its text's placeholders (<MODEL>, <PORT>, %s, %zu, ...) and its number of
#   line breaks.
# Usage: check-catalogues.sh SOURCE_DIR
set -u
ROOT="${1:-$(cd "$(dirname "$0")/../.." && pwd)}"
PO="$ROOT/po"
TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

"$ROOT/tools/extract-messages.sh" "$TMP/current.pot" || fail "the texts cannot be extracted from the sources"
msgcmp --use-untranslated "$PO/k3xx-loader.pot" "$TMP/current.pot" >"$TMP/out" 2>&1 \
  || fail "po/k3xx-loader.pot lacks texts that the sources have: run tools/update-translations.sh
$(cat "$TMP/out")"
msgcmp --use-untranslated "$TMP/current.pot" "$PO/k3xx-loader.pot" >"$TMP/out" 2>&1 \
  || fail "po/k3xx-loader.pot holds texts that the sources no longer have: run tools/update-translations.sh
$(cat "$TMP/out")"

# Each message's placeholders and line breaks, English against translation, in one pass over the
# catalogue as msgattrib writes it (one line per string piece, no references).
cat >"$TMP/compare.awk" <<'SCRIPT'
function placeholders(text,    list, rest, n, i, j, sorted, tmp) {
  n = 0
  rest = text
  while (match(rest, /<[A-Z]+>|%[-+ #0-9.]*(zu|l*[diouxXcs])/)) {
    list[++n] = substr(rest, RSTART, RLENGTH)
    rest = substr(rest, RSTART + RLENGTH)
  }
  for (i = 2; i <= n; i++)
    for (j = i; j > 1 && list[j - 1] > list[j]; j--) { tmp = list[j]; list[j] = list[j - 1]; list[j - 1] = tmp }
  sorted = ""
  for (i = 1; i <= n; i++) sorted = sorted " " list[i]
  return sorted
}
function breaks(text) {
  return gsub(/\\n/, "", text)
}
function check() {
  if (state == "msgstr" && msgid != "") {
    if (placeholders(msgid) != placeholders(msgstr)) print "placeholders differ: " msgid
    if (breaks(msgid) != breaks(msgstr)) print "line breaks differ: " msgid
  }
  msgid = ""; msgstr = ""; state = ""
}
function piece(line) {
  sub(/^[a-z]+ "/, "", line)
  sub(/^"/, "", line)
  sub(/"$/, "", line)
  return line
}
/^#/ || /^$/ { if (state == "msgstr") check(); next }
/^msgid / { check(); state = "msgid"; msgid = piece($0); next }
/^msgstr / { state = "msgstr"; msgstr = piece($0); next }
/^"/ { if (state == "msgid") msgid = msgid piece($0); else if (state == "msgstr") msgstr = msgstr piece($0); next }
END { check() }
SCRIPT

count=0
for po in "$PO"/*.po; do
  [ -e "$po" ] || break
  count=$((count + 1))
  language="$(basename "$po" .po)"
  msgfmt --check --statistics -o /dev/null "$po" >"$TMP/out" 2>&1 || fail "$language: msgfmt --check refuses it"
  grep -v '^[0-9]* translated messages\.$' "$TMP/out" >"$TMP/rest"
  [ -s "$TMP/rest" ] && fail "$language: msgfmt --check is not clean (untranslated or fuzzy entries, warnings):
$(cat "$TMP/out")"
  msgcmp "$po" "$TMP/current.pot" >"$TMP/out" 2>&1 \
    || fail "$language: texts of the sources without a translation:
$(cat "$TMP/out")"
  if msgattrib --no-wrap --no-location --no-obsolete -o "$TMP/messages.po" "$po"; then
    awk -f "$TMP/compare.awk" "$TMP/messages.po" >"$TMP/out" 2>&1 || fail "$language: awk cannot read it"
  else
    fail "$language: the catalogue cannot be read"
  fi
  [ -s "$TMP/out" ] && fail "$language:
$(cat "$TMP/out")"
done
[ "$count" -gt 0 ] || fail "no catalogue in $PO"

[ "$failures" -eq 0 ] || exit 1
echo "$count catalogues complete and consistent with the sources"
