#!/bin/sh
# Checks a built Debian package the way a distribution would: lintian finds no error, the desktop
# entry and the AppStream metadata validate, every file a desktop user expects is in it, and the
# unpacked programs print the version CMakeLists.txt sets (as does the package itself).
#   check-package.sh DEB
set -eu
DEB="$(readlink -f "$1")"
cd "$(dirname "$0")/../.."
version="$(./packaging/linux/check-version.sh)"
SCRATCH="$(mktemp -d)"
trap 'rm -rf "$SCRATCH"' EXIT
fail() { echo "check-package: $*" >&2; exit 1; }

echo "== lintian"
lintian --fail-on error --tag-display-limit 0 "$DEB" || fail "lintian reports errors"

dpkg-deb -x "$DEB" "$SCRATCH"
echo "== files"
for f in usr/bin/k3xx-loader usr/bin/k3xx-flash usr/bin/k3xx-sim \
         usr/libexec/k3xx-loader/k3xx-loader-menu usr/share/applications/k3xx-loader.desktop \
         usr/share/metainfo/org.k3xx.loader.metainfo.xml \
         usr/share/icons/hicolor/16x16/apps/k3xx-loader.png usr/share/icons/hicolor/48x48/apps/k3xx-loader.png \
         usr/share/icons/hicolor/64x64/apps/k3xx-loader.png \
         usr/share/man/man1/k3xx-loader.1.gz usr/share/man/man1/k3xx-flash.1.gz usr/share/man/man1/k3xx-sim.1.gz \
         usr/share/bash-completion/completions/k3xx-flash \
         usr/share/doc/k3xx-loader/copyright usr/share/doc/k3xx-loader/changelog.gz; do
    [ -e "$SCRATCH/$f" ] || fail "the package lacks /$f"
done
echo "all there"

echo "== desktop-file-validate"
desktop-file-validate "$SCRATCH/usr/share/applications/k3xx-loader.desktop" || fail "the desktop entry does not validate"
exec_line="$(sed -n 's/^Exec=//p' "$SCRATCH/usr/share/applications/k3xx-loader.desktop")"
[ -x "$SCRATCH$exec_line" ] || fail "the desktop entry starts $exec_line, which the package does not hold"
echo "valid; Exec=$exec_line"
echo "== appstreamcli validate"
appstreamcli validate --no-net "$SCRATCH/usr/share/metainfo/org.k3xx.loader.metainfo.xml" \
    || fail "the AppStream metadata does not validate"

echo "== versions (CMakeLists.txt: $version)"
[ "$(dpkg-deb -f "$DEB" Version)" = "$version" ] || fail "the package's version is $(dpkg-deb -f "$DEB" Version)"
for program in k3xx-loader k3xx-flash k3xx-sim; do
    printed="$("$SCRATCH/usr/bin/$program" --version)"
    echo "$printed"
    [ "$printed" = "$program $version" ] || fail "the unpacked $program prints '$printed'"
done
zcat "$SCRATCH/usr/share/man/man1/k3xx-loader.1.gz" | grep -q "\"k3xx-loader $version\"" \
    || fail "the manual page of k3xx-loader is not of version $version"
echo "check-package: $(basename "$DEB") is fine"
