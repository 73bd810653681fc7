#!/bin/sh
# Debian packages for building and testing the Windows side from this machine: the mingw-w64
# cross compiler, its zlib, wine to run the cross-built tests, NSIS for the installer, and the
# source of Debian's own wxWidgets 3.2 (fetched by apt-get source, which needs deb-src entries).
set -e
PACKAGES="
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev
  wine wine64
  nsis zip dpkg-dev gettext
  xvfb xauth xdotool imagemagick
"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"

# apt-get source needs a deb-src line for the suite the machine already uses.
need_update=""
if ! grep -rqs '^\s*\(deb-src\|Types:.*deb-src\)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  . /etc/os-release
  SUITE="${VERSION_CODENAME:-bookworm}"
  # The source entries come from the same archive as the machine's binary packages.
  ARCHIVE="$(sed -n 's/^URIs:[[:space:]]*\([^[:space:]]*\).*/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null |
    grep -v -- '-security' | head -n 1)"
  [ -n "$ARCHIVE" ] || ARCHIVE="$(awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ /:\/\//) { print $i; exit } }' \
    /etc/apt/sources.list 2>/dev/null)"
  if [ -z "$ARCHIVE" ]; then
    echo "windows-deps: apt has no Debian archive configured to take source packages from" >&2
    exit 1
  fi
  echo "adding deb-src entries for $SUITE"
  $SUDO tee /etc/apt/sources.list.d/k3xx-deb-src.sources >/dev/null <<SRC
Types: deb-src
URIs: $ARCHIVE
Suites: $SUITE $SUITE-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  need_update=1
fi

missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ] || [ -n "$need_update" ]; then
  $SUDO apt-get update -qq
fi
if [ -n "$missing" ]; then
  echo "installing:$missing"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
fi
