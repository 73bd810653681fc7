#!/bin/sh
# The accessibility tree of the real program, as a screen reader sees it, in every language: a
# session bus of its own carries the accessibility bus, and tree-walk.py walks the licence dialog
# and the wizard's pages through it, those behind the search against the unit simulator. Needs
# at-spi2-core and python3-pyatspi (deps.sh).
# Usage: tree-walk.sh LOADER SIM FIRMWARE
set -u
LOADER="$1"
# Debian's own Python, which the Debian package extends (not one a user put first on PATH).
PYTHON=/usr/bin/python3
if ! "$PYTHON" -c "import pyatspi" 2>/dev/null; then
  echo "SKIPPED: python3-pyatspi is not installed (./deps.sh installs it)"
  exit 0
fi
exec dbus-run-session -- "$PYTHON" "$(dirname "$0")/tree-walk.py" "$LOADER" "$2" "$3"
