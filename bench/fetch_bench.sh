#!/usr/bin/env bash
# Side-by-side download benchmark on loopback: one file served by nginx with a per-connection
# bandwidth cap; kv-fetch over each stack at 2 segments, aria2c -x2 -s2, aria2c -x8 -s8 and curl,
# alternating, each command ending with `sync`. Prints wall time, CPU seconds and peak memory per
# run, medians, and ratios to aria2c -x2 -s2; checks every result's sha256.
#
#   bench/fetch_bench.sh [--size MiB] [--rate RATE] [--rounds N]
#   defaults: 1024 MiB, nginx limit_rate 20m (bytes/s per connection), 2 rounds after a warm-up
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
size_mib=1024
rate=20m
rounds=2
while [ $# -gt 0 ]; do
  case "$1" in
    --size) size_mib=$2; shift 2 ;;
    --rate) rate=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done

"$root/scripts/setup.sh"
build="${KV_BENCH_BUILD_DIR:-$root/build/bench}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKV_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target kv-fetch bench_merge >/dev/null
fetch="$build/tools/kv_fetch/kv-fetch"

work=$(mktemp -d)
chmod 755 "$work"
nginx_pid=""
cleanup() {
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/www" "$work/out"
echo "making a ${size_mib} MiB file" >&2
head -c "$((size_mib * 1048576))" /dev/urandom > "$work/www/big.bin"
chmod 644 "$work/www/big.bin"
want=$(sha256sum "$work/www/big.bin" | cut -d' ' -f1)

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
user_line=""
[ "$(id -u)" -eq 0 ] && user_line="user root;"
cat > "$work/nginx.conf" <<CONF
$user_line
worker_processes 2;
daemon off;
pid $work/nginx.pid;
error_log $work/error.log;
events { worker_connections 256; }
http {
  access_log off;
  sendfile on;
  client_body_temp_path $work/tmp-body;
  proxy_temp_path $work/tmp-proxy;
  fastcgi_temp_path $work/tmp-fastcgi;
  uwsgi_temp_path $work/tmp-uwsgi;
  scgi_temp_path $work/tmp-scgi;
  server {
    listen 127.0.0.1:$port;
    root $work/www;
    limit_rate $rate;
  }
}
CONF
nginx -c "$work/nginx.conf" -p "$work" &
nginx_pid=$!
for _ in $(seq 50); do curl -sfI "http://127.0.0.1:$port/big.bin" >/dev/null && break; sleep 0.1; done
url="http://127.0.0.1:$port/big.bin"
out="$work/out/big.bin"

names=("kv-fetch curl x2" "kv-fetch soup x2" "aria2c x2" "aria2c x8" "curl")
cmds=(
  "\"$fetch\" --quiet --stack curl --segments 2 \"$url\" \"$out\" >/dev/null"
  "\"$fetch\" --quiet --stack soup --segments 2 \"$url\" \"$out\" >/dev/null"
  "aria2c -q -x2 -s2 --file-allocation=none --allow-overwrite=true -d \"$work/out\" -o big.bin \"$url\""
  "aria2c -q -x8 -s8 --file-allocation=none --allow-overwrite=true -d \"$work/out\" -o big.bin \"$url\""
  "curl -sS -o \"$out\" \"$url\""
)

results="$work/results.txt"
: > "$results"
run_one() {  # index, counted(0|1)
  local i=$1 counted=$2
  rm -f "$work"/out/*
  /usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" sh -c "${cmds[$i]} && sync"
  local got
  got=$(sha256sum "$out" | cut -d' ' -f1)
  if [ "$got" != "$want" ]; then
    echo "sha256 mismatch for ${names[$i]}" >&2
    exit 1
  fi
  if [ "$counted" = 1 ]; then
    read -r wall user sys rss < "$work/time.txt"
    echo "$i $wall $(echo "$user + $sys" | bc) $rss" >> "$results"
    printf '%-18s wall %7.2f s  cpu %6.2f s  peak %7d KiB\n' "${names[$i]}" "$wall" "$(echo "$user + $sys" | bc)" "$rss"
  fi
}

echo "warm-up" >&2
for i in "${!cmds[@]}"; do run_one "$i" 0; done
for r in $(seq "$rounds"); do
  echo "round $r" >&2
  for i in "${!cmds[@]}"; do run_one "$i" 1; done
done

echo
echo "medians over $rounds rounds (size ${size_mib} MiB, ${rate}/connection); ratios to aria2c x2"
python3 - "$results" "${names[@]}" <<'PY'
import sys, statistics
path, names = sys.argv[1], sys.argv[2:]
rows = {}
for line in open(path):
    i, wall, cpu, rss = line.split()
    rows.setdefault(int(i), []).append((float(wall), float(cpu), int(rss)))
med = {i: tuple(statistics.median(v[k] for v in r) for k in range(3)) for i, r in rows.items()}
base = med[2]
print(f"{'command':18} {'wall s':>8} {'cpu s':>8} {'peak KiB':>9}   {'wall':>6} {'cpu':>6} {'mem':>6}")
for i, (wall, cpu, rss) in sorted(med.items()):
    print(f"{names[i]:18} {wall:8.2f} {cpu:8.2f} {rss:9.0f}   {wall/base[0]:6.2f} {cpu/base[1]:6.2f} {rss/base[2]:6.2f}")
PY

echo
echo "merge alone, two parts of $((size_mib / 2)) MiB, against the former copy and cp:"
"$build/bench/bench_merge" "$work/out" "$size_mib"
