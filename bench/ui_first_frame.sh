#!/usr/bin/env bash
# Start-up cost of the skinned main window against a plain GTK 3 window, both under one Xvfb:
# the time from launching the process to its first painted frame, and peak memory (maximum
# resident set size). Each program is started once to warm the caches, then N times each,
# alternating. Prints every run, the medians and the ratios skinned / plain.
#
#   bench/ui_first_frame.sh [--rounds N]     (default 15)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=15
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done

build="${KV_UI_BENCH_BUILD_DIR:-$root/build/ui-bench}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKV_BUILD_TESTS=OFF \
  -DKV_SANITIZE=OFF -DKV_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j1 --target bench_ui_first_frame_skin bench_ui_first_frame_gtk >/dev/null
skin="$build/bench/bench_ui_first_frame_skin"
plain="$build/bench/bench_ui_first_frame_gtk"

work=$(mktemp -d)
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# One X server for every run; it reports the display number it took.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.05
done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")" NO_AT_BRIDGE=1 GDK_BACKEND=x11

# One run: prints "<milliseconds to first frame> <elapsed s> <peak KiB>".
run() {
  local out="$work/out" times="$work/time" start end
  start=$(date +%s%N)
  /usr/bin/time -f '%e %M' -o "$times" "$1" >"$out"
  end=$(awk '$1 == "first_frame_ns" { print $2 }' "$out")
  [ -n "$end" ] || { echo "$1 painted no frame" >&2; exit 1; }
  echo "$(( (end - start) / 1000 )) $(cat "$times")" | awk '{ printf "%.1f %s %s\n", $1 / 1000, $2, $3 }'
}

run "$skin" >/dev/null
run "$plain" >/dev/null
: >"$work/skin.txt"
: >"$work/plain.txt"
printf '%-6s %-8s %14s %10s %10s\n' round program first_frame_ms elapsed_s peak_KiB
for i in $(seq "$rounds"); do
  for which in skin plain; do
    program=$skin
    [ "$which" = plain ] && program=$plain
    line=$(run "$program")
    echo "$line" >>"$work/$which.txt"
    printf '%-6s %-8s %14s %10s %10s\n' "$i" "$which" $line
  done
done

python3 - "$work/skin.txt" "$work/plain.txt" <<'PY'
import statistics, sys
def medians(path):
    rows = [list(map(float, l.split())) for l in open(path) if l.strip()]
    return [statistics.median(col) for col in zip(*rows)]
skin, plain = medians(sys.argv[1]), medians(sys.argv[2])
print()
print(f"{'median':<14} {'first_frame_ms':>14} {'elapsed_s':>10} {'peak_KiB':>10}")
print(f"{'skinned':<14} {skin[0]:>14.1f} {skin[1]:>10.2f} {skin[2]:>10.0f}")
print(f"{'plain GTK 3':<14} {plain[0]:>14.1f} {plain[1]:>10.2f} {plain[2]:>10.0f}")
print(f"{'ratio':<14} {skin[0] / plain[0]:>14.2f} {skin[1] / max(plain[1], 0.01):>10.2f} "
      f"{skin[2] / plain[2]:>10.2f}")
PY
