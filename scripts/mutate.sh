#!/usr/bin/env bash
# Fault injection on a change: one-line faults in the src/ lines changed since a base commit, each
# built in a copy of the tree (build/mutate) and followed by the tests that should see it; prints
# the faults that every test passed. Usage: scripts/mutate.sh --base COMMIT [--minutes 20]
# [--max N] [--seed N] [--only src/PATH] [--list] [--sanitize]   (see scripts/mutate.py)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export NO_AT_BRIDGE=1
if [ -n "${DISPLAY:-}" ]; then
  exec python3 "$root/scripts/mutate.py" "$@"
fi
exec xvfb-run -a -s "-screen 0 1920x1080x24" python3 "$root/scripts/mutate.py" "$@"
