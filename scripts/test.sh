#!/usr/bin/env bash
# Builds everything with AddressSanitizer + UndefinedBehaviorSanitizer and runs every test.
# Usage: scripts/test.sh [ctest arguments...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
build="${KV_TEST_BUILD_DIR:-$root/build/asan}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKV_SANITIZE=ON -DKV_BUILD_BENCH=OFF -DKV_WERROR=ON >/dev/null
cmake --build "$build" -j2
# intercept_tls_get_addr=0: tests that open the HTTP libraries at run time would otherwise meet
# GCC 12's runtime misreading their dynamic TLS at exit (the installer sets it in its own build).
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# GTK's accessibility bridge keeps D-Bus buffers to the end of the process; tests need no bridge.
export NO_AT_BRIDGE=1
# Window tests need a display; without one, a private X server stands in for the run.
if [ -n "${DISPLAY:-}" ]; then
  ctest --test-dir "$build" -j2 --output-on-failure --timeout 300 "$@"
else
  xvfb-run -a -s "-screen 0 1920x1080x24" ctest --test-dir "$build" -j2 --output-on-failure --timeout 300 "$@"
fi
