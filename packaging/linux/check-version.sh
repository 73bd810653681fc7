#!/bin/sh
# The version is set once, by project() in CMakeLists.txt; the newest debian/changelog entry must
# carry the same, so that the package is named after the version the programs print. Prints the
# version when they agree.
#   check-version.sh [VERSION]   (VERSION: the one CMake set; read from CMakeLists.txt without it)
set -eu
cd "$(dirname "$0")/../.."
cmake_version="${1:-$(sed -n 's/^project(k3xx_loader VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)}"
changelog_version="$(sed -n '1s/^k3xx-loader (\([^)]*\)).*/\1/p' debian/changelog)"
if [ "$changelog_version" != "$cmake_version" ]; then
    echo "debian/changelog is at version '$changelog_version', CMakeLists.txt at '$cmake_version':" >&2
    echo "add a debian/changelog entry for $cmake_version (dch -v $cmake_version)" >&2
    exit 1
fi
echo "$cmake_version"
