#!/bin/sh
# The one list of Debian packages this project needs; installs whatever is missing.
set -e
PACKAGES="
  build-essential cmake pkg-config
  libwxgtk3.2-dev wx3.2-i18n zlib1g-dev gettext
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-utils xdotool time
  at-spi2-core python3-pyatspi dbus-daemon
  srecord binutils socat umockdev libumockdev-dev
  clang
  libcli11-dev nlohmann-json3-dev
  debhelper lintian desktop-file-utils appstream
"
missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  echo "installing:$missing"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $missing
fi
