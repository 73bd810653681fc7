#!/bin/sh
# Builds the Windows programs from this Debian machine and packages them: the toolkit (static
# wxWidgets for Windows, built once into a cache outside the work tree), then k3xx-loader.exe
# (and k3xx-flash.exe where the sources have it) and the Windows tests into ./build-win, then a
# zip and an installer into ./build-win/dist. tools/windows-test.sh runs the tests under wine.
#
#   ./windows-build.sh [--no-package]
#   K3XX_WIN_CACHE  toolkit cache (default /var/cache/k3xx-win); K3XX_WIN_BUILD_DIR (build-win)
set -eu
cd "$(dirname "$0")"
ROOT="$(pwd)"
BUILD="$ROOT/${K3XX_WIN_BUILD_DIR:-build-win}"
PACKAGE=1
[ "${1:-}" = "--no-package" ] && PACKAGE=""

./tools/windows-deps.sh
started=$(date +%s)
WX_CONFIG="$(./tools/windows-toolkit.sh)"
toolkit_done=$(date +%s)

cmake -S . -B "$BUILD" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64.cmake" -DWX_CONFIG="$WX_CONFIG" \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" -j "${K3XX_WIN_JOBS:-2}"
built=$(date +%s)
echo "windows-build: toolkit $((toolkit_done - started)) s, programs $((built - toolkit_done)) s"

# The programs must run on a bare Windows: nothing beyond the system's own DLLs.
PROGRAMS="k3xx-loader.exe"
[ -f "$BUILD/k3xx-flash.exe" ] && PROGRAMS="$PROGRAMS k3xx-flash.exe"
for exe in $PROGRAMS k3xx_core_tests.exe; do
  x86_64-w64-mingw32-objdump -p "$BUILD/$exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | while read -r dll; do
    case "$dll" in
      kernel32.dll|user32.dll|gdi32.dll|comdlg32.dll|comctl32.dll|advapi32.dll|shell32.dll|ole32.dll|\
      oleaut32.dll|uuid.dll|rpcrt4.dll|winspool.drv|winmm.dll|shlwapi.dll|version.dll|ws2_32.dll|\
      uxtheme.dll|oleacc.dll|msvcrt.dll|imm32.dll|msimg32.dll|gdiplus.dll|dwmapi.dll|wininet.dll|\
      winhttp.dll|usp10.dll|setupapi.dll|api-ms-win-*) ;;
      *) echo "windows-build: $exe needs $dll, which Windows does not have" >&2; exit 1 ;;
    esac
  done
done

[ -n "$PACKAGE" ] || exit 0
DIST="$BUILD/dist"
STAGE="$BUILD/stage"
rm -rf "$DIST" "$STAGE"
mkdir -p "$DIST" "$STAGE"
for exe in $PROGRAMS; do cp "$BUILD/$exe" "$STAGE/"; done
# Windows' own editor wants CR LF.
sed 's/$/\r/' packaging/windows/README.txt >"$STAGE/README.txt"
# The catalogues go beside the program, in locale/<language>/LC_MESSAGES/, where it looks for them:
# its own from the build, and the toolkit's (Yes, No, OK, Cancel) compiled from the toolkit's
# source in the cache (<cache>/wx-*/bin/wx-config beside <cache>/src/wxwidgets3.2-*).
WX_LOCALE="$(ls -d "$(dirname "$(dirname "$(dirname "$WX_CONFIG")")")"/src/wxwidgets3.2-*/locale | head -n 1)"
for mo in "$BUILD"/locale/*/LC_MESSAGES/k3xx-loader.mo; do
  language="$(basename "$(dirname "$(dirname "$mo")")")"
  mkdir -p "$STAGE/locale/$language/LC_MESSAGES"
  cp "$mo" "$STAGE/locale/$language/LC_MESSAGES/"
  msgfmt --check-format -o "$STAGE/locale/$language/LC_MESSAGES/wxstd.mo" "$WX_LOCALE/$language.po"
done
(cd "$STAGE" && zip -q -9 -r "$DIST/k3xx-loader-win64.zip" $PROGRAMS README.txt locale)
FLASH_DEFINE=""
case "$PROGRAMS" in *k3xx-flash.exe*) FLASH_DEFINE="-DWITH_FLASH" ;; esac
makensis -V2 -DSTAGE="$STAGE" -DOUTFILE="$DIST/k3xx-loader-setup.exe" $FLASH_DEFINE packaging/windows/installer.nsi
ls -l "$BUILD"/*.exe "$DIST"
