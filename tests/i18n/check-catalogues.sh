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

# One message of a catalogue: the English text in MSGEXEC_MSGID, the translation on standard input.
export COMPARE_DIR="$TMP"
cat >"$TMP/compare.sh" <<'SCRIPT'
#!/bin/sh
[ -z "$MSGEXEC_MSGID" ] && { cat >/dev/null; exit 0; }
cat >"$COMPARE_DIR/msgstr"
printf '%s' "$MSGEXEC_MSGID" >"$COMPARE_DIR/msgid"
placeholders() {
  grep -o '<[A-Z]*>\|%[-+ #0-9.]*\(zu\|l*[diouxXcs]\)' "$1" | LC_ALL=C sort
}
breaks() {
  tr -cd '\n' <"$1" | wc -c
}
if [ "$(placeholders "$COMPARE_DIR/msgid")" != "$(placeholders "$COMPARE_DIR/msgstr")" ]; then
  echo "placeholders differ: $MSGEXEC_MSGID"
fi
if [ "$(breaks "$COMPARE_DIR/msgid")" != "$(breaks "$COMPARE_DIR/msgstr")" ]; then
  echo "line breaks differ: $MSGEXEC_MSGID"
fi
SCRIPT
chmod +x "$TMP/compare.sh"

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
  msgexec -i "$po" "$TMP/compare.sh" >"$TMP/out" 2>&1 || fail "$language: msgexec failed"
  [ -s "$TMP/out" ] && fail "$language:
$(cat "$TMP/out")"
done
[ "$count" -gt 0 ] || fail "no catalogue in $PO"

[ "$failures" -eq 0 ] || exit 1
echo "$count catalogues complete and consistent with the sources"
