#!/bin/sh
# Builds the Debian package dist/k3xx-loader_<version>_amd64.deb from this checkout with Debian's own
# tooling (debian/ with debhelper): the programs configured without the tests, everything installed
# by the CMake install rules, the runtime dependencies found in the binaries by dpkg-shlibdeps.
# Installs what it needs (deps.sh). The version is the one project() sets in CMakeLists.txt.
#
#   ./package.sh            K3XX_PACKAGE_BUILD_DIR: where it builds (default build-deb)
set -eu
cd "$(dirname "$0")"
ROOT="$(pwd)"
WORK="$ROOT/${K3XX_PACKAGE_BUILD_DIR:-build-deb}"

./deps.sh
./packaging/linux/check-version.sh >/dev/null

# dpkg-buildpackage writes into the source tree and puts the package beside it: build from a copy
# of the sources (with their uncommitted changes) in a folder of its own.
rm -rf "$WORK"
mkdir -p "$WORK/src"
if [ -e .git ] && command -v git >/dev/null 2>&1; then
    git ls-files -z --cached --others --exclude-standard \
        | xargs -0 sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh \
        | tar --null -T - -cf - | tar -C "$WORK/src" -xf -
else
    tar --exclude=./build --exclude='./build-*' --exclude=./dist -cf - . | tar -C "$WORK/src" -xf -
fi

started=$(date +%s)
(cd "$WORK/src" && DEB_BUILD_OPTIONS="noddebs parallel=$(nproc)" dpkg-buildpackage -b -us -uc) >"$WORK/build.log" 2>&1 \
    || { tail -n 40 "$WORK/build.log" >&2; echo "package.sh: the package build failed, see $WORK/build.log" >&2; exit 1; }
mkdir -p dist
for deb in "$WORK"/*.deb; do
    cp "$deb" dist/
    echo "package.sh: dist/$(basename "$deb") built in $(( $(date +%s) - started )) s"
done
