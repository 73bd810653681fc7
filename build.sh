#!/bin/sh
# Configures and builds into ./build (or $K3XX_BUILD_DIR). Extra arguments go to cmake's configure step.
set -e
cd "$(dirname "$0")"
BUILD_DIR="${K3XX_BUILD_DIR:-build}"
cmake -S . -B "$BUILD_DIR" "$@" >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)"
