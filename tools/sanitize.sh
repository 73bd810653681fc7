#!/bin/sh
# Builds the whole suite (loader, simulator, tests) under a sanitizer in a build folder of its
# own and runs every test there, under Xvfb like ./test.
#   tools/sanitize.sh address   AddressSanitizer + UndefinedBehaviorSanitizer, in build-asan/
#   tools/sanitize.sh thread    ThreadSanitizer, in build-tsan/
# Extra arguments go to ctest (for example -R core.). K3XX_SANITIZE_TARGETS="a b" builds only those
# targets (for example "k3xx_core_tests k3xx_e2e_tests"), for a quicker partial run. Reports from the toolkit's own libraries
# are silenced by tools/sanitizer-suppressions/*.supp; anything reported in our code fails the test
# that hit it. The two builds are heavy: run one at a time on a small machine.
set -e
cd "$(dirname "$0")/.."
ROOT="$(pwd)"
MODE="${1:-}"
[ $# -gt 0 ] && shift
JOBS="${K3XX_JOBS:-2}"
SUPP="$ROOT/tools/sanitizer-suppressions"
case "$MODE" in
  address)
    BUILD_DIR="${K3XX_SANITIZE_BUILD_DIR:-build-asan}"
    FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
    # verify_asan_link_order=0: umockdev-run (the auto-detection test) preloads its own library,
    # which puts it ahead of the sanitizer runtime; the check would refuse to start the test.
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1:verify_asan_link_order=0"
    export LSAN_OPTIONS="suppressions=$SUPP/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$SUPP/ubsan.supp"
    ;;
  thread)
    BUILD_DIR="${K3XX_SANITIZE_BUILD_DIR:-build-tsan}"
    FLAGS="-fsanitize=thread -fno-omit-frame-pointer"
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$SUPP/tsan.supp:print_suppressions=0"
    ;;
  *)
    echo "usage: tools/sanitize.sh address|thread [ctest arguments]" >&2
    exit 2
    ;;
esac

./deps.sh
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="$FLAGS" -DCMAKE_C_FLAGS="$FLAGS" \
  -DCMAKE_EXE_LINKER_FLAGS="$FLAGS" -DCMAKE_SHARED_LINKER_FLAGS="$FLAGS" >/dev/null
# shellcheck disable=SC2086
cmake --build "$BUILD_DIR" -j "$JOBS" ${K3XX_SANITIZE_TARGETS:+--target $K3XX_SANITIZE_TARGETS}
cd "$BUILD_DIR"
# The toolkit and GTK talk to these at start-up; a session bus is not needed by any test.
export NO_AT_BRIDGE=1
exec xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j "$JOBS" --timeout 900 "$@"
