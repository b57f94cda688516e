#!/usr/bin/env bash
# Start-up cost of the skinned main window against a plain GTK 3 window, all under one Xvfb:
# the time from launching the process to its first painted frame, peak memory (maximum resident
# set size) and the shared objects loaded by then (the process ends at its first frame). Three programs: the main skin alone in a toolkit window ("skinned"), the
# installer itself up to the first frame of its main window ("installer": start-up checks,
# settings, log, skin archive, the shadow window and the main window), and the plain window.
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

# One run: prints "<milliseconds to first frame> <elapsed s> <peak KiB>".
run() {
  if [ "$1" = "$work/korvane9_406.run" ]; then
    (installer_env && run_program "$1")
  else
    run_program "$1"
  fi
}
run_program() {
  local out="$work/out" times="$work/time" start end
  start=$(date +%s%N)
  /usr/bin/time -f '%e %M' -o "$times" "$1" >"$out" 2>/dev/null
  end=$(awk '$1 == "first_frame_ns" { print $2 }' "$out")
  [ -n "$end" ] || { echo "$1 painted no frame" >&2; exit 1; }
  echo "$(( (end - start) / 1000 )) $(cat "$times")" | awk '{ printf "%.1f %s %s\n", $1 / 1000, $2, $3 }'
}

run "$skin" >/dev/null
run "$work/korvane9_406.run" >/dev/null
run "$plain" >/dev/null
: >"$work/skin.txt"
: >"$work/installer.txt"
: >"$work/plain.txt"
printf '%-6s %-10s %14s %10s %10s\n' round program first_frame_ms elapsed_s peak_KiB
for i in $(seq "$rounds"); do
  for which in skin installer plain; do
    case "$which" in
      skin) program=$skin ;;
      installer) program=$work/korvane9_406.run ;;
      plain) program=$plain ;;
    esac
    line=$(run "$program")
    echo "$line" >>"$work/$which.txt"
    printf '%-6s %-10s %14s %10s %10s\n' "$i" "$which" $line
  done
done

# Shared objects the dynamic loader brought in up to the first frame, in one extra run each.
objects() {
  if [ "$1" = "$work/korvane9_406.run" ]; then
    (installer_env && LD_DEBUG=files "$1" >/dev/null 2>"$work/ld.txt") || true
  else
    LD_DEBUG=files "$1" >/dev/null 2>"$work/ld.txt" || true
  fi
  grep -o 'file=[^ ]*' "$work/ld.txt" | sort -u | wc -l
}
skin_objects=$(objects "$skin")
installer_objects=$(objects "$work/korvane9_406.run")
plain_objects=$(objects "$plain")

python3 - "$work/skin.txt" "$work/installer.txt" "$work/plain.txt" \
  "$skin_objects" "$installer_objects" "$plain_objects" <<'PY'
import statistics, sys
def medians(path):
    rows = [list(map(float, l.split())) for l in open(path) if l.strip()]
    return [statistics.median(col) for col in zip(*rows)]
skin, installer, plain = (medians(p) for p in sys.argv[1:4])
objects = dict(zip(("skin", "installer", "plain"), map(int, sys.argv[4:7])))
print()
print(f"{'median':<22} {'first_frame_ms':>14} {'elapsed_s':>10} {'peak_KiB':>10} {'objects':>8}")
for name, key, m in (("skinned", "skin", skin), ("installer", "installer", installer),
                     ("plain GTK 3", "plain", plain)):
    print(f"{name:<22} {m[0]:>14.1f} {m[1]:>10.2f} {m[2]:>10.0f} {objects[key]:>8}")
for name, key, m in (("ratio skinned/plain", "skin", skin),
                     ("ratio installer/plain", "installer", installer)):
    print(f"{name:<22} {m[0] / plain[0]:>14.2f} {m[1] / max(plain[1], 0.01):>10.2f} "
          f"{m[2] / plain[2]:>10.2f} {objects[key] - objects['plain']:>+8}")
PY
