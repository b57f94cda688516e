#!/usr/bin/env bash
# The main job: a release build of the installer, then one whole install on this machine with no
# network and no display needed. kv-services stands in for every network service on loopback
# and serves the signed demo offline installer at the versioned and the spare address; a
# settings file points every host there and trusts its test CA and the demo's test publisher; a
# renamed copy of the installer (korvane9_406.run) installs the demo emulator into a temporary
# home and starts it.
#
# Environment: KV_RUN_BUILD_DIR (default build/release), KV_JOBS (default: all cores),
# KV_RUN_KEEP=1 keeps the temporary folder. Extra arguments go to the installer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
build="${KV_RUN_BUILD_DIR:-$root/build/release}"
jobs="${KV_JOBS:-$(nproc)}"
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKV_BUILD_TESTS=OFF \
    -DKV_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$build" -j"$jobs" --target downloader kv-services kv-demo-package

work=$(mktemp -d)
services_pid=""
cleanup() {
  if [[ -n "$services_pid" ]]; then
    kill "$services_pid" 2>/dev/null || true
    wait "$services_pid" 2>/dev/null || true
  fi
  if [[ "${KV_RUN_KEEP:-0}" == 1 ]]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

# The services stand-in, on loopback ports it picks, serving the signed demo package.
package_dir="$build/demo_package"
"$build/tools/kv_services/kv-services" --root "$package_dir/www" --pki "$work/pki" \
  --ready-file "$work/ready.json" >"$work/kv-services.out" 2>&1 &
services_pid=$!
for _ in $(seq 1 300); do
  [[ -s "$work/ready.json" ]] && break
  kill -0 "$services_pid" 2>/dev/null || { cat "$work/kv-services.out"; exit 1; }
  sleep 0.1
done
https_port=$(sed -n 's/.*"https":\([0-9]*\).*/\1/p' "$work/ready.json")
http_port=$(sed -n 's/.*"http":\([0-9]*\).*/\1/p' "$work/ready.json")
ca=$(sed -n 's/.*"ca":"\([^"]*\)".*/\1/p' "$work/ready.json")
[[ -n "$https_port" && -n "$ca" ]] || { echo "kv-services did not start"; exit 1; }
host="https://localhost:$https_port"

cat >"$work/settings.ini" <<INI
[hosts]
download = $host
release = $host
store = $host
api = $host
collection = $host
download_url_service = $host
web = $host

[tls]
extra_ca_file = $ca

[package]
trusted_publishers = $package_dir/publisher/ca.pem
INI

# A user of our own: its home, configuration and registry live in the temporary folder.
home="$work/home"
mkdir -p "$home"
cp "$build/src/app/downloader" "$work/korvane9_406.run"
echo "kv-services: $host (HTTPS, test CA), control http://127.0.0.1:$http_port/_control/"
echo "installer:   $work/korvane9_406.run --unattended --accept-license --path $home/games"
echo
timer=()
[[ -x /usr/bin/time ]] && timer=(/usr/bin/time -f "installer: wall %e s, peak memory %M KiB" -o "$work/time.txt")
set +e
"${timer[@]}" env -u DISPLAY -u WAYLAND_DISPLAY HOME="$home" XDG_CONFIG_HOME="$home/.config" \
  KV_SETTINGS="$work/settings.ini" KV_REGISTRY_HKLM="$work/hklm.ini" \
  GIO_USE_NETWORK_MONITOR=base KV_DEMO_PLAYER_MS=1500 \
  "$work/korvane9_406.run" --unattended --accept-license --path "$home/games" "$@"
status=$?
set -e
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
echo "--- events received by the collection endpoint ---"
curl -s "http://127.0.0.1:$http_port/_control/collected" |
  grep -o 'eventKey\\": \\"[a-z_0-9]*' | sed 's/.*\\"//' | tr '\n' ' '
echo
echo "--- last lines of downloader.log ---"
tail -n 15 "$home/.config/downloader/downloader.log" 2>/dev/null || true
exit "$status"
