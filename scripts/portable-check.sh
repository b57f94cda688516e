#!/usr/bin/env bash
# Holds the installer to what a stock desktop has (packaging/desktop-baseline.txt).
#
# --quick   builds the release installer (build/release) and fails when it needs a shared
#           library outside the baseline, a symbol version newer than the targets have, or
#           weighs more than 4 MiB stripped. Seconds once built; .ci/run runs it.
# --file F  the same check of the installer F, built already (the test build runs it on its own
#           file: the sanitizers' runtimes are allowed there, nothing else is).
# (none)    the quick check, then a real one on a bare desktop: a Debian 12 root made with
#           debootstrap --variant=minbase plus only the baseline's packages (no development
#           packages, no CJK font, neither libcurl nor libsoup), cached in build/portable/. The
#           console main job runs in it against kv-services on this machine's loopback in three
#           states (no HTTP library: its message and status; libsoup 3 only; libcurl only: both
#           installed, exit 0), then the window under Xvfb with a picture of the ready page in
#           build/portable/. Minutes the first time (the roots), about one after. Needs root.
#
# Environment: KV_JOBS (build jobs, default all cores), KV_DEBIAN_MIRROR (default
# http://deb.debian.org/debian).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=lib/kv_services.sh
source "$root/scripts/lib/kv_services.sh"
quick=0
installer=""
case "${1:-}" in
  --quick) quick=1 ;;
  --file) quick=1; installer=${2:?--file needs a path} ;;
  "") ;;
  *) echo "usage: $0 [--quick | --file INSTALLER]" >&2; exit 2 ;;
esac
baseline="$root/packaging/desktop-baseline.txt"
build="$root/build/release"
out="$root/build/portable"
jobs="${KV_JOBS:-$(nproc)}"
sanitizers=()
if [[ -n "$installer" ]]; then
  out=$(mktemp -d)
  trap 'rm -rf "$out"' EXIT
  sanitizers=(libasan.so.8 libubsan.so.1)
else
  "$root/scripts/setup.sh"
  if [[ ! -f "$build/CMakeCache.txt" ]]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKV_BUILD_TESTS=OFF \
      -DKV_BUILD_BENCH=OFF >/dev/null
  fi
  targets=(downloader)
  [[ "$quick" == 1 ]] || targets+=(kv-services kv-demo-package kv-sign kv-demo-product)
  cmake --build "$build" -j"$jobs" --target "${targets[@]}" >/dev/null
  installer="$build/src/app/downloader"
fi
mkdir -p "$out"

# --- The quick check: libraries, symbol versions, size. ---
failures=0
fail() {
  echo "portable-check: $*" >&2
  failures=$((failures + 1))
}
echo "NEEDED of $installer:"
while read -r library; do
  if awk -v l="$library" '$1 == "lib" && $2 == l { found = 1 } END { exit !found }' "$baseline"; then
    echo "  $library"
  elif [[ " ${sanitizers[*]-} " == *" $library "* ]]; then
    echo "  $library   (the test build's sanitizer)"
  else
    echo "  $library   <- not in the baseline"
    fail "needs $library, which a stock desktop may not have"
  fi
done < <(readelf -d "$installer" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')

# Every version the file asks for, by prefix: the highest one must not pass the baseline's.
declare -A newest=()
while read -r name; do
  matched=""
  while read -r _ prefix limit _; do
    rest=${name#"$prefix"}
    if [[ "$rest" != "$name" && "$rest" =~ ^[0-9][0-9.]*$ ]]; then
      matched=$prefix
      current=${newest[$prefix]:-0}
      [[ "$(printf '%s\n%s\n' "$current" "$rest" | sort -V | tail -n1)" == "$rest" ]] &&
        newest[$prefix]=$rest
      if [[ "$(printf '%s\n%s\n' "$limit" "$rest" | sort -V | tail -n1)" != "$limit" ]]; then
        fail "needs $name, newer than the targets' $prefix$limit"
      fi
      break
    fi
  done < <(grep -E '^version[[:space:]]' "$baseline")
  [[ -n "$matched" ]] || fail "needs symbol version $name, which has no limit in the baseline"
done < <(readelf -V --wide "$installer" | sed -n 's/.*Name: \([^ ]*\) .*Flags.*/\1/p' | sort -u)
echo "newest symbol versions:"
for prefix in $(printf '%s\n' "${!newest[@]}" | sort); do
  limit=$(awk -v p="$prefix" '$1 == "version" && $2 == p { print $3 }' "$baseline")
  echo "  $prefix${newest[$prefix]} (targets: up to $prefix$limit)"
done

if [[ ${#sanitizers[@]} == 0 ]]; then
  strip -o "$out/installer.stripped" "$installer"
  size=$(stat -c %s "$out/installer.stripped")
  echo "stripped size: $size bytes ($(awk -v s="$size" 'BEGIN { printf "%.2f", s / 1048576 }') MiB)"
  ((size <= 4 * 1048576)) || fail "weighs $size bytes stripped, over 4 MiB"
fi
if [[ "$quick" == 1 ]]; then
  if ((failures > 0)); then
    echo "portable-check: $failures problem(s)" >&2
    exit 1
  fi
  echo "portable-check: quick check passed"
  exit 0
fi

# --- The bare desktop. ---
[[ "$(id -u)" == 0 ]] || { echo "portable-check: the bare-desktop check needs root (chroot)" >&2; exit 1; }
for tool in debootstrap chroot Xvfb import; do
  command -v "$tool" >/dev/null || { echo "portable-check: $tool missing (scripts/setup.sh)" >&2; exit 1; }
done
mirror="${KV_DEBIAN_MIRROR:-http://deb.debian.org/debian}"
# A stock GTK desktop's share of the baseline. apt chooses what virtual packages stand for (a
# D-Bus session bus for dconf), which debootstrap's own resolver cannot.
base_packages=(libgtk-3-0 libssl3 libmount1 libsystemd0 fontconfig ca-certificates)
declare -A state_packages=([none]="" [soup]="libsoup-3.0-0 glib-networking" [curl]="libcurl4")
roots="$out/roots"
mounted=()
services_pid=""
xvfb_pid=""
work=$(mktemp -d)
cleanup() {
  for pid in $services_pid $xvfb_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[$i]}" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
mount_into() {  # the root's /proc and /dev, for as long as this script runs
  local dir=$1
  mountpoint -q "$dir/proc" || { mount -t proc proc "$dir/proc"; mounted+=("$dir/proc"); }
  mountpoint -q "$dir/dev" || { mount --bind /dev "$dir/dev"; mounted+=("$dir/dev"); }
}

# The roots: made once, kept while the package lists stay the same.
stamp="${base_packages[*]} | ${state_packages[soup]} | ${state_packages[curl]} | $mirror"
if [[ "$(cat "$roots/stamp" 2>/dev/null)" != "$stamp" ]]; then
  echo "portable-check: making the Debian 12 roots in $roots (a few minutes, once)"
  rm -rf "$roots"
  mkdir -p "$roots"
  debootstrap --variant=minbase bookworm "$roots/none" "$mirror" >"$out/debootstrap.log" 2>&1 ||
    { tail -n 20 "$out/debootstrap.log" >&2; exit 1; }
  mount_into "$roots/none"
  chroot "$roots/none" apt-get install -y -qq --no-install-recommends "${base_packages[@]}" \
    >>"$out/debootstrap.log" 2>&1 || { tail -n 20 "$out/debootstrap.log" >&2; exit 1; }
  chroot "$roots/none" useradd -m -u 1000 user
  printf '127.0.0.1 localhost\n::1 localhost\n' >"$roots/none/etc/hosts"
  umount "$roots/none/proc" "$roots/none/dev"
  mounted=()
  for state in soup curl; do
    cp -a "$roots/none" "$roots/$state"
    mount_into "$roots/$state"
    # shellcheck disable=SC2086
    chroot "$roots/$state" apt-get install -y -qq --no-install-recommends ${state_packages[$state]} \
      >>"$out/debootstrap.log" 2>&1 || { tail -n 20 "$out/debootstrap.log" >&2; exit 1; }
  done
  for state in none soup curl; do chroot "$roots/$state" apt-get clean; done
  echo "$stamp" >"$roots/stamp"
fi
for state in none soup curl; do mount_into "$roots/$state"; done
for state in none soup curl; do
  if chroot "$roots/$state" sh -c 'ls /usr/lib/*/libcurl* /usr/lib/*/libsoup-3* 2>/dev/null' |
    grep -q . && [[ "$state" == none ]]; then
    echo "portable-check: the bare root has an HTTP library" >&2
    exit 1
  fi
done
if chroot "$roots/none" fc-list :lang=zh-cn family | grep -q .; then
  echo "portable-check: the bare root has a CJK font" >&2
  exit 1
fi

# The demo product padded to 2 MiB and signed again: the libcurl stack refuses a package under
# 1 MiB, which the release build's demo product is.
package_dir="$build/demo_package"
cp -r "$package_dir/www" "$work/www"
cp "$build/tools/demo_product/kv-demo-product" "$work/padded.exe"
head -c 2097152 /dev/zero >>"$work/padded.exe"
for path in download/tenwhirl9/kvinst_9.5.17_qcdrop.exe download/release/kvinst9.0.exe; do
  "$build/tools/kv_sign/kv-sign" sign "$package_dir/publisher/publisher.pem" \
    "$package_dir/publisher/publisher.key" "$work/padded.exe" "$work/www/$path" >/dev/null
done

# kv-services on this machine's loopback; the roots share its network.
start_kv_services "$build" "$work/www" "$work"

# prepare STATE: the installer, its settings and a fresh user home in that root.
prepare() {
  local dir="$roots/$1"
  rm -rf "$dir/opt/kv" "$dir/home/user" "$dir/run/user/1000"
  mkdir -p "$dir/opt/kv" "$dir/home/user" "$dir/run/user/1000"
  cp "$installer" "$dir/opt/kv/korvane9_406.run"
  cp "$ca" "$dir/opt/kv/services-ca.pem"
  cp "$package_dir/publisher/ca.pem" "$dir/opt/kv/publisher-ca.pem"
  write_kv_settings "$dir/opt/kv/settings.ini" "$host" /opt/kv/services-ca.pem \
    /opt/kv/publisher-ca.pem
  # The user of the root reads them (kv-services writes its CA for its owner alone).
  chmod 644 "$dir/opt/kv/services-ca.pem" "$dir/opt/kv/publisher-ca.pem" "$dir/opt/kv/settings.ini"
  chown -R 1000:1000 "$dir/home/user" "$dir/run/user/1000"
  chmod 700 "$dir/run/user/1000"
}
# in STATE COMMAND...: runs as the root's user, with only the environment a session gives.
in_root() {
  local state=$1
  shift
  chroot --userspec=1000:1000 "$roots/$state" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/home/user \
    XDG_RUNTIME_DIR=/run/user/1000 KV_SETTINGS=/opt/kv/settings.ini \
    KV_REGISTRY_HKLM=/home/user/hklm.ini GIO_USE_NETWORK_MONITOR=base KV_DEMO_PLAYER_MS=1500 \
    LANG=C.UTF-8 "$@"
}

# end_root STATE: ends what a run left in that root (the demo emulator outlives the installer),
# so that the next state's run does not find an emulator running.
end_root() {
  local dir
  dir=$(readlink -f "$roots/$1")
  for _ in $(seq 1 50); do
    local left=()
    for link in /proc/[0-9]*/root; do
      [[ "$(readlink "$link" 2>/dev/null)" == "$dir" ]] && left+=("$(basename "$(dirname "$link")")")
    done
    ((${#left[@]} == 0)) && return 0
    kill "${left[@]}" 2>/dev/null || true
    sleep 0.1
  done
}

declare -A expected=([none]=21 [soup]=0 [curl]=0)
printf '\n%-6s %-8s %-8s %s\n' state expected status "what the console said last"
for state in none soup curl; do
  prepare "$state"
  set +e
  in_root "$state" /opt/kv/korvane9_406.run --unattended --accept-license --path /home/user/games \
    >"$out/console-$state.txt" 2>&1
  status=$?
  set -e
  end_root "$state"
  find "$roots/$state/home/user" -name downloader.log -exec cp {} "$out/downloader-$state.log" \;
  printf '%-6s %-8s %-8s %s\n' "$state" "${expected[$state]}" "$status" \
    "$(grep -v '^\s*$' "$out/console-$state.txt" | tail -n 1 | cut -c1-100)"
  [[ "$status" == "${expected[$state]}" ]] || fail "$state: exit status $status, not ${expected[$state]} (build/portable/console-$state.txt)"
done
if ! grep -q "libcurl" "$out/console-none.txt" || ! grep -q "libsoup" "$out/console-none.txt"; then
  fail "none: the message does not name the packages to install"
fi

# The window on the bare root: the ready page, with its Chinese, as a picture.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 1 100); do
  [[ -s "$work/display" ]] && break
  sleep 0.05
done
display=":$(head -n1 "$work/display")"
prepare none
# The X server's abstract socket is reachable from the root (same network namespace).
# The window tree names what is shown; the picture is taken once the install button is.
in_root none DISPLAY="$display" NO_AT_BRIDGE=1 KV_TEST_WINDOW_TREE=/home/user/tree.txt \
  /opt/kv/korvane9_406.run >"$out/window.txt" 2>&1 &
window_pid=$!
shown=0
for _ in $(seq 1 200); do
  if grep -q "立即安装" "$roots/none/home/user/tree.txt" 2>/dev/null; then
    shown=1
    break
  fi
  sleep 0.1
done
sleep 0.5
DISPLAY="$display" import -window root "$out/ready-page.png" 2>/dev/null || true
kill "$window_pid" 2>/dev/null || true
wait "$window_pid" 2>/dev/null || true
end_root none
if [[ "$shown" == 1 ]]; then
  echo "window: shown on the bare root; picture of the ready page: build/portable/ready-page.png"
else
  fail "window: no ready page on the bare root within 20 s (build/portable/window.txt)"
fi
if ((failures > 0)); then
  echo "portable-check: $failures problem(s)" >&2
  exit 1
fi
echo "portable-check: passed"
