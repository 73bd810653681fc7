#!/bin/sh
# The folders of src/ stand in layers (README, "Where things live"): a file includes from its own
# folder and from folders on lower layers only, never from a higher layer or from another folder
# on its own layer (the two front ends know nothing of each other). Prints every include that
# breaks the rule and fails when there is one.
set -e
ROOT="${1:-$(cd "$(dirname "$0")/../.." && pwd)}"
cd "$ROOT/src"
layer() {
  case "$1" in
    common) echo 1 ;;
    serial|firmware) echo 2 ;;
    loaders) echo 3 ;;
    settings) echo 4 ;;
    run) echo 5 ;;
    wizard|flash) echo 6 ;;
    app) echo 7 ;;
    *) echo "" ;;
  esac
}
broken=0
for dir in */; do
  dir="${dir%/}"
  own=$(layer "$dir")
  if [ -z "$own" ]; then
    echo "src/$dir: a folder the layers do not name: give it its layer here and in README"
    broken=1
    continue
  fi
  for file in $(find "$dir" -name '*.h' -o -name '*.cpp'); do
    for target in $(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([a-z]*\)\/.*/\1/p' "$file" | sort -u); do
      [ "$target" = "$dir" ] && continue
      other=$(layer "$target")
      [ -z "$other" ] && [ ! -d "$target" ] && continue  # not a folder of src/
      if [ -z "$other" ] || [ "$other" -ge "$own" ]; then
        echo "src/$file includes from $target/ (layer ${other:-?}), which is not below $dir/ (layer $own)"
        broken=1
      fi
    done
  done
done
[ "$broken" -eq 0 ] && echo "every include of src/ runs down the layers"
exit "$broken"
