#!/bin/sh
# After texts change in the code: re-extracts po/k3xx-loader.pot and merges it into every
# po/<language>.po. New texts come in untranslated and changed ones marked fuzzy; the catalogue
# check of ./test fails until each is translated (edit the .po files, remove the fuzzy marks).
set -e
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
"$ROOT/tools/extract-messages.sh" "$ROOT/po/k3xx-loader.pot"
for po in "$ROOT"/po/*.po; do
  msgmerge --quiet --update --backup=none --no-wrap "$po" "$ROOT/po/k3xx-loader.pot"
  printf '%s: ' "$(basename "$po")"
  msgfmt --check --statistics -o /dev/null "$po"
done
