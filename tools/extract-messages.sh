#!/bin/sh
# Writes the template of every text the windows show, extracted from src/, to the file given
# (default po/k3xx-loader.pot). Used by tools/update-translations.sh and by the catalogue check.
set -e
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
OUT="${1:-$ROOT/po/k3xx-loader.pot}"
cd "$ROOT"
# _() translates where it stands; wxTRANSLATE marks a text translated later; UserText and
# FormatUserText (src/common/UserText.h) keep the English beside the translation.
find src -name '*.cpp' -o -name '*.h' | LC_ALL=C sort | xgettext --files-from=- --output="$OUT" \
  --language=C++ --from-code=UTF-8 --add-comments=TRANSLATORS: --add-location=file --sort-output \
  --keyword=_ --keyword=wxTRANSLATE --keyword=wxPLURAL:1,2 --keyword=UserText --keyword=FormatUserText \
  --package-name=k3xx-loader --msgid-bugs-address=README.md --copyright-holder=
