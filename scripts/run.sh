#!/usr/bin/env bash
# The main job: a release build of the installer, then one whole install on this machine with no
# network and no display needed. kv-services stands in for every network service on loopback
# and serves the signed demo offline installer at the versioned and the spare address; a
# settings file points every host there and trusts its test CA and the demo's test publisher; a
# renamed copy of the installer (korvane9_406.run) installs the demo emulator into a temporary
# home and starts it.
#
# --window runs the same job with the installer's window: on your display (DISPLAY set) you
# click through it; without one the script starts Xvfb, ticks the licence, opens the folder row,
# types the folder, installs, and saves a picture of every page in build/screenshots/.
#
# --desktop drives the window the same way on a private desktop as users have one (openbox and
# picom, tests/e2e/with_desktop.sh); --scale 1.5 or --scale 2 runs it at a desktop scale (150 %
# through GDK_DPI_SCALE on a 1920x1080 screen, 200 % through GDK_SCALE on 2560x1440). Pictures
# go to build/screenshots/desktop-SCALE/.
#
# --game brings a demo game along: kv-services also serves a demo game package and the
# download-URL service names it for this copy (korvane9), so after the emulator the installer
# downloads the game, installs it with the demo emulator's console tool, writes its desktop
# launcher and starts the emulator with "package=com.demo.game". Combines with --window.
#
# Environment: KV_RUN_BUILD_DIR (default build/release), KV_JOBS (default: all cores),
# KV_RUN_KEEP=1 keeps the temporary folder. Extra arguments go to the installer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=lib/kv_services.sh
source "$root/scripts/lib/kv_services.sh"
window=0
game=0
drive=0
desktop=0
scale=1
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --window) window=1 ;;
    --game) game=1 ;;
    --drive) drive=1 ;;  # drive the window on the display there is (--desktop uses it)
    --desktop) desktop=1 ;;
    --scale) scale=$2; shift ;;
    *) args+=("$1") ;;
  esac
  shift
done
set -- "${args[@]+"${args[@]}"}"
"$root/scripts/setup.sh"
build="${KV_RUN_BUILD_DIR:-$root/build/release}"
jobs="${KV_JOBS:-$(nproc)}"
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKV_BUILD_TESTS=OFF \
    -DKV_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$build" -j"$jobs" --target downloader kv-services kv-demo-package
if [[ "$desktop" == 1 ]]; then
  screen=1920x1080
  case "$scale" in
    1) scaling=() ;;
    1.5) scaling=(GDK_DPI_SCALE=1.5) ;;
    2) scaling=(GDK_SCALE=2); screen=2560x1440 ;;
    *) echo "--scale takes 1, 1.5 or 2"; exit 2 ;;
  esac
  extra=()
  [[ "$game" == 1 ]] && extra+=(--game)
  exec "$root/tests/e2e/with_desktop.sh" --screen "$screen" -- \
    env "${scaling[@]+"${scaling[@]}"}" KV_RUN_SHOTS="$root/build/screenshots/desktop-$scale" \
    "$0" --window --drive "${extra[@]+"${extra[@]}"}" "$@"
fi

work=$(mktemp -d)
services_pid=""
xvfb_pid=""
cleanup() {
  for pid in $services_pid $xvfb_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  if [[ "${KV_RUN_KEEP:-0}" == 1 ]]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

# The services stand-in, on loopback ports it picks, serving the signed demo package.
package_dir="$build/demo_package"
www="$package_dir/www"
if [[ "$game" == 1 ]]; then
  # The served tree gains a game package; its first line names the package for the demo
  # console tool.
  www="$work/www"
  cp -r "$package_dir/www" "$www"
  mkdir -p "$www/game"
  { echo "package=com.demo.game"; head -c 2097152 /dev/zero | tr '\0' 'g'; } >"$www/game/demo.apk"
fi
start_kv_services "$build" "$www" "$work"
if [[ "$game" == 1 ]]; then
  curl -sf -X POST "http://127.0.0.1:$http_port/_control/download-url/games" -d \
    '{"korvane9":{"packageName":"com.demo.game","downloadUrl":"'"$host"'/files/game/demo.apk","appIcon":"'"$host"'/game-icons/icon.png","requestHeader":{"referer":"https://games.example/","user-agent":"KorvaneDemo/1"}}}' \
    >/dev/null || { echo "kv-services did not take the demo game"; exit 1; }
  echo "download-URL service: names the demo game com.demo.game for korvane9"
fi

write_kv_settings "$work/settings.ini" "$host" "$ca" "$package_dir/publisher/ca.pem"

# A user of our own: its home, configuration and registry live in the temporary folder.
home="$work/home"
mkdir -p "$home"
cp "$build/src/app/downloader" "$work/korvane9_406.run"
echo "kv-services: $host (HTTPS, test CA), control http://127.0.0.1:$http_port/_control/"
timer=()
[[ -x /usr/bin/time ]] && timer=(/usr/bin/time -f "installer: wall %e s, peak memory %M KiB" -o "$work/time.txt")
environment=(HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share"
  KV_SETTINGS="$work/settings.ini"
  KV_REGISTRY_HKLM="$work/hklm.ini" GIO_USE_NETWORK_MONITOR=base KV_DEMO_PLAYER_MS=1500)
if [[ "$window" == 0 ]]; then
  echo "installer:   $work/korvane9_406.run --unattended --accept-license --path $home/games"
  echo
  set +e
  "${timer[@]}" env -u DISPLAY -u WAYLAND_DISPLAY "${environment[@]}" \
    "$work/korvane9_406.run" --unattended --accept-license --path "$home/games" "$@"
  status=$?
  set -e
elif [[ -n "${DISPLAY:-}" && "$drive" == 0 ]]; then
  echo "installer:   $work/korvane9_406.run --path $home/games (with its window)"
  echo "Open the folder row and choose $home/games: a folder elsewhere is installed into for real."
  echo
  mkdir -m 700 "$work/runtime"
  set +e
  "${timer[@]}" env "${environment[@]}" XDG_RUNTIME_DIR="$work/runtime" \
    "$work/korvane9_406.run" --path "$home/games" "$@"
  status=$?
  set -e
else
  # No display: an X server of our own, and the window driven through the tree of its shown
  # controls that the installer writes for tests (one line per control, screen rectangles).
  command -v xdotool >/dev/null && command -v import >/dev/null && command -v Xvfb >/dev/null ||
    { echo "--window without a display needs Xvfb, xdotool and ImageMagick (scripts/setup.sh)"; exit 1; }
  if [[ -z "${DISPLAY:-}" ]]; then
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
    xvfb_pid=$!
    for _ in $(seq 1 100); do
      [[ -s "$work/display" ]] && break
      sleep 0.05
    done
    [[ -s "$work/display" ]] || { echo "Xvfb did not start"; exit 1; }
    export DISPLAY=":$(head -n1 "$work/display")"
  fi
  export NO_AT_BRIDGE=1
  # The window tree is in GDK's logical pixels; the pointer and the pictures in device pixels.
  k="${GDK_SCALE:-1}"
  shots="${KV_RUN_SHOTS:-$root/build/screenshots}"
  mkdir -p "$shots" "$work/runtime"
  chmod 700 "$work/runtime"
  tree="$work/tree.txt"
  # Slow enough to see the progress page (about 6 s over the two connections, whatever the size
  # of this build's demo package); the demo installer takes a few seconds too.
  package_bytes=$(stat -c %s "$package_dir/www/download/tenwhirl9/kvinst_9.5.17_qcdrop.exe")
  rate=$(( package_bytes / 12 + 1 ))
  curl -s -X POST -d "{\"method\":\"GET\",\"path\":\"/download/tenwhirl9/kvinst_9.5.17_qcdrop.exe\",\"rate\":$rate}" \
    "http://127.0.0.1:$http_port/_control/faults" >/dev/null
  echo "installer:   $work/korvane9_406.run (with its window on $DISPLAY, driven by this script)"
  echo
  set +e
  "${timer[@]}" env "${environment[@]}" XDG_RUNTIME_DIR="$work/runtime" KV_TEST_WINDOW_TREE="$tree" \
    KV_DEMO_INSTALLER=--delay-ms=4000 "$work/korvane9_406.run" "$@" >"$work/installer.out" 2>&1 &
  installer_pid=$!
  set -e
  # control WINDOWCLASS NAME-or-text=TEXT [TEXT-PATTERN] [enabled]: "x y w h text" of the shown
  # control whose name (or drawn text) matches and whose text matches the pattern, empty when none;
  # with "enabled" only once it is enabled and laid out (a control just added has no size yet).
  control() {
    awk -v cls="$1" -v key="$2" -v pattern="${3:-}" -v enabled="${4:-}" -v k="$k" '
      $1 == "window" { inside = ($2 == cls && $3 == "visible=1") }
      inside && $1 == "control" {
        text = $0; sub(/.* text=/, "", text)
        ok = (key ~ /^text=/) ? (text == substr(key, 6)) : ($3 == "name=" key)
        if (!ok || (pattern != "" && text !~ pattern) || (enabled != "" && ($8 != "enabled=1" || $6 == "w=0"))) next
        for (i = 4; i <= 7; i++) { split($i, kv, "="); v[i] = kv[2] * k }
        found = v[4] " " v[5] " " v[6] " " v[7] " " text
      }
      END { if (found != "") print found }' "$tree" 2>/dev/null
  }
  window_rect() {
    awk -v cls="$1" -v k="$k" '$1 == "window" && $2 == cls && $3 == "visible=1" {
      for (i = 4; i <= 7; i++) { split($i, kv, "="); v[i] = kv[2] * k }
      found = v[6] "x" v[7] "+" v[4] "+" v[5] } END { if (found != "") print found }' "$tree" 2>/dev/null
  }
  wait_for() {  # same arguments as control; at most 60 s
    for _ in $(seq 1 600); do
      [[ -n "$(control "$@")" ]] && return 0
      kill -0 "$installer_pid" 2>/dev/null || break
      sleep 0.1
    done
    echo "the window never showed $*"; cat "$tree" 2>/dev/null; return 1
  }
  click() {  # WINDOWCLASS NAME-or-text=TEXT, once it is shown and enabled
    wait_for "$1" "$2" "" enabled || return 1
    read -r x y w h _ <<<"$(control "$1" "$2" "" enabled)"
    xdotool mousemove --sync $((x + w / 2)) $((y + h / 2)) click 1
  }
  shot() {  # PICTURE WINDOWCLASS
    sleep 0.3  # the last repaint
    import -window root -crop "$(window_rect "$2")" +repage "$shots/$1.png"
    echo "screenshot: $shots/$1.png"
  }
  drive() {
    wait_for updateMainframe installnowbtn || return 1
    xdotool mousemove 0 0
    shot ready-page updateMainframe
    # On a desktop, the whole screen too: the shadow and what the compositor adds.
    [[ -n "${KV_RUN_SHOTS:-}" ]] && import -window root "$shots/screen.png"
    click updateMainframe userdefinitionBtn || return 1
    click updateMainframe pathedit || return 1
    xdotool key ctrl+a
    xdotool type --delay 20 "$home/games"
    click updateMainframe titlename || return 1  # leaving the field checks the folder
    wait_for updateMainframe pathedit "kvqcdrop/Korvane9/$" || return 1
    xdotool mousemove 0 0
    shot folder-row updateMainframe
    click updateMainframe acceptprotocolopt || return 1
    click updateMainframe installnowbtn || return 1
    xdotool mousemove 0 0
    wait_for updateMainframe filenamelabel "M" || return 1
    shot progress-page updateMainframe
    wait_for updateMainframe installprogresslabel "正在安装" || return 1
    click updateMainframe closebtn || return 1  # asks not to quit while installing
    wait_for MessageBoxWindow descriptlabel "正在安装" || return 1
    xdotool mousemove 0 0
    shot message-box MessageBoxWindow
    [[ -n "${KV_RUN_SHOTS:-}" ]] && import -window root "$shots/screen-with-box.png"
    click MessageBoxWindow text=好的
  }
  drive || kill "$installer_pid" 2>/dev/null || true
  set +e
  wait "$installer_pid"
  status=$?
  set -e
  tail -n 20 "$work/installer.out"
fi
echo
echo "installer exit status: $status"
cat "$work/time.txt" 2>/dev/null || true

folder="$home/games/kvqcdrop/Korvane9"
record="$folder/qxplayer.exe_started.txt"
for _ in $(seq 1 50); do
  [[ -s "$record" ]] && break
  sleep 0.1
done
echo "--- install folder ---"
ls -l "$folder" 2>/dev/null || true
echo "--- the demo emulator was started as ---"
cat "$record" 2>/dev/null || echo "(not started)"
if [[ "$game" == 1 ]]; then
  echo "--- the demo console tool was run as ---"
  cat "$folder/qxconsole.exe_started.txt" 2>/dev/null || echo "(not run)"
  echo "--- packages in the demo emulator (data/apps.text) ---"
  cat "$folder/data/apps.text" 2>/dev/null || echo "(none)"
  echo "--- the game's desktop launcher ---"
  cat "$home/Desktop/korvane9.desktop" 2>/dev/null || echo "(none)"
  echo "--- its application-menu entry ---"
  ls -l "$home/.local/share/applications/" 2>/dev/null || echo "(none)"
fi
echo "--- events received by the collection endpoint ---"
curl -s "http://127.0.0.1:$http_port/_control/collected" |
  grep -o 'eventKey\\": \\"[a-z_0-9]*' | sed 's/.*\\"//' | tr '\n' ' '
echo
echo "--- last lines of downloader.log ---"
tail -n 15 "$home/.config/downloader/downloader.log" 2>/dev/null || true
exit "$status"
