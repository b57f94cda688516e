#!/usr/bin/env bash
# Runs a command on a private desktop as users have one: an X server of its own (Xvfb), a
# window manager (openbox) and, unless --no-compositor, a compositor (picom with Debian's
# sample configuration: shadows on, excluding windows that declare _GTK_FRAME_EXTENTS).
#
#   with_desktop.sh [--screen WxH] [--no-compositor | --xfwm4] [--] command [args...]
#
# --xfwm4 takes Xfce's compositing window manager instead of openbox and picom (on a private
# D-Bus session, for its settings daemon). The command sees DISPLAY and KV_TEST_DESKTOP
# ("openbox+picom", "openbox" or "xfwm4"); everything the script started ends with it. Exit status: the command's, or 77 (skipped) when a piece of the
# desktop is not installed.
set -euo pipefail
screen=1920x1080
compositor=1
wm=openbox
while [ $# -gt 0 ]; do
  case "$1" in
    --screen) screen=$2; shift 2 ;;
    --no-compositor) compositor=0; shift ;;
    --xfwm4) wm=xfwm4; shift ;;
    --) shift; break ;;
    *) break ;;
  esac
done
needed=(Xvfb xprop xwininfo "$wm")
[ "$wm" = xfwm4 ] && needed+=(dbus-run-session setsid)
for tool in "${needed[@]}"; do
  command -v "$tool" >/dev/null || { echo "with_desktop: $tool is not installed"; exit 77; }
done
if [ "$wm" = openbox ] && [ "$compositor" = 1 ] && ! command -v picom >/dev/null; then
  echo "with_desktop: picom is not installed"; exit 77
fi

work=$(mktemp -d)
pids=()
groups=()
cleanup() {
  for group in "${groups[@]+"${groups[@]}"}"; do kill -- "-$group" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Bounded wait for a condition (a command); false after about 10 s.
wait_for() {
  for _ in $(seq 1 200); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.05
  done
  return 1
}

Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp -noreset 3>"$work/display" \
  2>"$work/xvfb.log" &
pids+=($!)
wait_for test -s "$work/display" || { echo "with_desktop: Xvfb did not start"; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"

# The window manager and compositor read no user's configuration.
mkdir -p "$work/config" "$work/cache"
if [ "$wm" = xfwm4 ]; then
  # Its own process group: the session bus and the settings daemon it starts end with it.
  XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" setsid dbus-run-session -- \
    xfwm4 --compositor=on --sm-client-disable >"$work/wm.log" 2>&1 &
  groups+=($!)
else
  XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" openbox --sm-disable \
    >"$work/wm.log" 2>&1 &
  pids+=($!)
fi
wait_for sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' ||
  { echo "with_desktop: $wm did not start"; cat "$work/wm.log"; exit 1; }
desktop=$wm

if [ "$wm" = openbox ] && [ "$compositor" = 1 ]; then
  sample=/usr/share/doc/picom/examples/picom.sample.conf
  # Xvfb has no GL and no vsync: the sample otherwise as shipped.
  if [ -r "$sample" ]; then
    sed -e 's/^vsync = true;/vsync = false;/' -e 's/^backend = .*/backend = "xrender";/' \
      "$sample" >"$work/picom.conf"
  else
    printf 'backend = "xrender";\nshadow = true;\nshadow-exclude = [ "_GTK_FRAME_EXTENTS@:c" ];\n' \
      >"$work/picom.conf"
  fi
  picom --config "$work/picom.conf" >"$work/picom.log" 2>&1 &
  pids+=($!)
  wait_for sh -c 'xwininfo -root -children | grep -q "\"picom\""' ||
    { echo "with_desktop: picom did not start"; cat "$work/picom.log"; exit 1; }
  desktop=openbox+picom
fi
export KV_TEST_DESKTOP=$desktop

set +e
"$@"
status=$?
set -e
exit "$status"
