#!/bin/sh
# Builds wxWidgets 3.2 for Windows (MSW, static, x86_64 mingw-w64) from the source of Debian's own
# wxwidgets3.2 package into a cache outside the work tree, and prints the path of its wx-config.
# A finished build is kept under a stamp named after the toolkit version, the compiler and the
# configure options, so a second run (or CI on the same machine) reuses it at once.
#
#   K3XX_WIN_CACHE  cache directory (default /var/cache/k3xx-win, or ~/.cache/k3xx-win when
#                   /var/cache is not writable)
#   K3XX_WIN_JOBS   make jobs (default 2)
set -eu

if [ -n "${K3XX_WIN_CACHE:-}" ]; then
  CACHE="$K3XX_WIN_CACHE"
elif mkdir -p /var/cache/k3xx-win 2>/dev/null && [ -w /var/cache/k3xx-win ]; then
  CACHE=/var/cache/k3xx-win
else
  CACHE="$HOME/.cache/k3xx-win"
fi
JOBS="${K3XX_WIN_JOBS:-2}"
HOST=x86_64-w64-mingw32

# The loader needs wxBase, core, adv and html (the licence and versions dialogs); none of the
# image formats beyond the built-in XPM/BMP, no XML and no XRC, no networking. Everything else
# that is large and unused is left out, and precompiled headers spare most of the header
# parsing, to keep the build short on a small machine.
CONFIGURE_OPTIONS="--host=$HOST --build=x86_64-linux-gnu --disable-shared --enable-unicode
  --with-msw --with-zlib=sys --with-regex=builtin --enable-precomp-headers
  --without-libpng --without-libjpeg --without-libtiff --without-expat --without-liblzma
  --without-opengl --disable-svg --disable-xrc --disable-richtext --disable-stc
  --disable-aui --disable-propgrid --disable-ribbon --disable-webview --disable-mediactrl
  --disable-sound --disable-debugreport --disable-webrequest --disable-sockets --disable-ipc
  --disable-dataviewctrl --disable-grid --disable-treelist --disable-calendar --disable-datepick
  --disable-timepick --disable-animatectrl --disable-bannerwindow --disable-editablebox
  --disable-searchctrl --disable-richtooltip --disable-printarch --disable-postscript
  --disable-docview --disable-mdi --disable-help --disable-mshtmlhelp --disable-htmlhelp
  --disable-joystick --disable-uiactionsim --disable-taskbaricon --disable-notifmsg
  --disable-fswatcher --disable-secretstore --disable-commandlinkbutton --disable-addremovectrl"

mkdir -p "$CACHE/src"
cd "$CACHE/src"
if ! ls -d wxwidgets3.2-*/ >/dev/null 2>&1; then
  echo "windows-toolkit: fetching the wxwidgets3.2 source package" >&2
  apt-get source wxwidgets3.2 >&2
fi
SRC="$(ls -d "$CACHE"/src/wxwidgets3.2-*/ | head -n 1)"
SRC="${SRC%/}"
WX_VERSION="$(basename "$SRC" | sed 's/^wxwidgets3.2-//')"
COMPILER="$($HOST-g++ -dumpversion)-$(readlink -f "$(command -v $HOST-g++)" | sed 's/.*-//')"
KEY="$(printf '%s\n%s\n%s\n' "$WX_VERSION" "$COMPILER" "$CONFIGURE_OPTIONS" | sha256sum | cut -c1-12)"
PREFIX="$CACHE/wx-$KEY"
STAMP="$PREFIX/.k3xx-built"

if [ ! -f "$STAMP" ]; then
  echo "windows-toolkit: building wxWidgets $WX_VERSION for $HOST into $PREFIX" >&2
  started=$(date +%s)
  BUILD="$CACHE/build-$KEY"
  # Half-finished builds of this or other option sets are of no further use.
  rm -rf "$CACHE"/build-* "$PREFIX"
  mkdir -p "$BUILD"
  cd "$BUILD"
  # shellcheck disable=SC2086
  "$SRC/configure" --prefix="$PREFIX" $CONFIGURE_OPTIONS >configure.log 2>&1 \
    || { tail -n 40 configure.log >&2; exit 1; }
  nice -n 10 make -j"$JOBS" >make.log 2>&1 || { tail -n 40 make.log >&2; exit 1; }
  make install >install.log 2>&1 || { tail -n 40 install.log >&2; exit 1; }
  printf 'wx %s\ncompiler %s\noptions %s\nseconds %s\n' "$WX_VERSION" "$COMPILER" \
    "$(echo $CONFIGURE_OPTIONS)" "$(( $(date +%s) - started ))" >"$STAMP"
  cd "$CACHE"
  rm -rf "$BUILD"
  echo "windows-toolkit: built in $(( $(date +%s) - started )) s" >&2
fi
echo "$PREFIX/bin/wx-config"
