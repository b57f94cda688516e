#!/usr/bin/env bash
# Start-up cost of the skinned main window against a plain GTK 3 window, all under one Xvfb:
# the time from launching the process to its first painted frame, peak memory (maximum resident
# set size) and the shared objects loaded by then (the process ends at its first frame). Four
# programs: the main skin alone in a toolkit window ("skinned"), the installer itself up to the
# first frame of its main window ("installer": start-up checks, settings, log, skin archive, the
# shadow window and the main window), the plain window, and the plain window without GTK's GL
# probe ("nogl", which the installer skips for itself).
# Each is started once to warm the caches, then N times each, alternating. Prints every run,
# the medians and the ratios to the plain window.
#
#   bench/ui_first_frame.sh [--rounds N]     (default 15)
#
# KV_UI_BENCH_BUILD_DIR chooses the release build folder; KV_BUILD_LOCK names a lock file the
# build step holds (for machines where several builds must not run at once).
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
lock=()
[ -n "${KV_BUILD_LOCK:-}" ] && lock=(flock "$KV_BUILD_LOCK")
"${lock[@]}" cmake --build "$build" -j"${KV_JOBS:-1}" --target bench_ui_first_frame_skin \
  bench_ui_first_frame_gtk downloader >/dev/null
skin="$build/bench/bench_ui_first_frame_skin"
plain="$build/bench/bench_ui_first_frame_gtk"
installer="$build/src/app/downloader"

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

# The installer runs as a user of its own with its window (no --unattended); the toolkit prints
# the first frame of the main window and ends the process there. Its hosts stay at the compiled
# defaults under .example: nothing leaves the machine and nothing waits for the network first.
mkdir -p "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
cp "$installer" "$work/korvane9_406.run"
# Its environment is set in a subshell, so that it is started as directly as the other two (a
# wrapper script would add two program starts to its time).
installer_env() {
  export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/runtime" \
    KV_REGISTRY_HKLM="$work/hklm.ini" GIO_USE_NETWORK_MONITOR=base \
    KV_TEST_FIRST_FRAME=updateMainframe KV_TEST_FIRST_FRAME_EXIT=1
}

# One run of a program by its name: prints "<milliseconds to first frame> <elapsed s> <peak KiB>".
# "nogl" is the plain window with GTK's GL probe switched off (GDK_GL=disable), as the installer
# does for itself: the plain window on the same footing.
run() {
  case "$1" in
    skin) run_program "$skin" ;;
    installer) (installer_env && run_program "$work/korvane9_406.run") ;;
    plain) run_program "$plain" ;;
    nogl) (export GDK_GL=disable && run_program "$plain") ;;
  esac
}
run_program() {
  local out="$work/out" times="$work/time" start end
  start=$(date +%s%N)
  /usr/bin/time -f '%e %M' -o "$times" "$1" >"$out" 2>/dev/null
  end=$(awk '$1 == "first_frame_ns" { print $2 }' "$out")
  [ -n "$end" ] || { echo "$1 painted no frame" >&2; exit 1; }
  echo "$(( (end - start) / 1000 )) $(cat "$times")" | awk '{ printf "%.1f %s %s\n", $1 / 1000, $2, $3 }'
}

programs="skin installer plain nogl"
for which in $programs; do
  run "$which" >/dev/null
  : >"$work/$which.txt"
done
printf '%-6s %-10s %14s %10s %10s\n' round program first_frame_ms elapsed_s peak_KiB
for i in $(seq "$rounds"); do
  for which in $programs; do
    line=$(run "$which")
    echo "$line" >>"$work/$which.txt"
    printf '%-6s %-10s %14s %10s %10s\n' "$i" "$which" $line
  done
done

# Shared objects the dynamic loader brought in up to the first frame, in one extra run each.
objects() {
  case "$1" in
    skin) LD_DEBUG=files "$skin" >/dev/null 2>"$work/ld.txt" || true ;;
    installer) (installer_env && LD_DEBUG=files "$work/korvane9_406.run" >/dev/null 2>"$work/ld.txt") || true ;;
    plain) LD_DEBUG=files "$plain" >/dev/null 2>"$work/ld.txt" || true ;;
    nogl) (export GDK_GL=disable && LD_DEBUG=files "$plain" >/dev/null 2>"$work/ld.txt") || true ;;
  esac
  grep -o 'file=[^ ]*' "$work/ld.txt" | sort -u | wc -l
}
counts=()
for which in $programs; do
  counts+=("$(objects "$which")")
done

python3 - "$work" "${counts[@]}" <<'PY'
import statistics, sys
work, counts = sys.argv[1], sys.argv[2:]
keys = ("skin", "installer", "plain", "nogl")
names = {"skin": "skinned", "installer": "installer", "plain": "plain GTK 3",
         "nogl": "plain, GDK_GL=disable"}
def medians(path):
    rows = [list(map(float, l.split())) for l in open(path) if l.strip()]
    return [statistics.median(col) for col in zip(*rows)]
m = {k: medians(f"{work}/{k}.txt") for k in keys}
objects = dict(zip(keys, map(int, counts)))
print()
print(f"{'median':<26} {'first_frame_ms':>14} {'elapsed_s':>10} {'peak_KiB':>10} {'objects':>8}")
for k in keys:
    print(f"{names[k]:<26} {m[k][0]:>14.1f} {m[k][1]:>10.2f} {m[k][2]:>10.0f} {objects[k]:>8}")
for k, base in (("skin", "plain"), ("installer", "plain"), ("installer", "nogl")):
    label = f"ratio {k}/{base}"
    print(f"{label:<26} {m[k][0] / m[base][0]:>14.2f} {m[k][1] / max(m[base][1], 0.01):>10.2f} "
          f"{m[k][2] / m[base][2]:>10.2f} {objects[k] - objects[base]:>+8}")
PY
