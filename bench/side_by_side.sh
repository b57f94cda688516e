# Shared by the side-by-side download benchmarks (sourced, not run): a work folder removed at
# exit, a loopback nginx or kv-services to download from, a file to download, timed runs of the
# commands in `cmds` (named in `names`) with their sha256 checked, and the table of medians.
#
# The caller sets `root` and `build`, then calls bench_build with the targets it needs.

bench_build() {  # targets...
  "$root/scripts/setup.sh"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKV_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" -j2 --target "$@" >/dev/null
  work=$(mktemp -d)
  chmod 755 "$work"
  mkdir -p "$work/www" "$work/out"
  out="$work/out/big.bin"
  server_pid=""
  trap bench_cleanup EXIT
}

bench_stop_server() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  server_pid=""
}

bench_cleanup() {
  bench_stop_server
  rm -rf "$work"
}

bench_free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

bench_make_file() {  # MiB; sets `want`
  echo "making a $1 MiB file" >&2
  head -c "$(($1 * 1048576))" /dev/urandom > "$work/www/big.bin"
  chmod 644 "$work/www/big.bin"
  want=$(sha256sum "$work/www/big.bin" | cut -d' ' -f1)
}

# nginx serving the work folder, each answer held to the rate the map `$2` (a map's body) gives
# for the variable `$1`; sets `url`.
bench_start_nginx() {
  local port user_line=""
  port=$(bench_free_port)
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
  map \$$1 \$kv_rate { $2 }
  server {
    listen 127.0.0.1:$port;
    root $work/www;
    limit_rate \$kv_rate;
  }
}
CONF
  nginx -c "$work/nginx.conf" -p "$work" &
  server_pid=$!
  url="http://127.0.0.1:$port/big.bin"
  for _ in $(seq 50); do curl -sfI "$url" >/dev/null && break; sleep 0.1; done
}

# Runs cmds[$1] once after `bench_before_each` (when defined), ending with `sync`; checks the
# result's sha256. With $2 = 1 the wall time, CPU seconds and peak memory go to `results`.
bench_run_one() {
  local i=$1 counted=$2
  rm -f "$work"/out/*
  if declare -F bench_before_each >/dev/null; then bench_before_each; fi
  /usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" sh -c "${cmds[$i]} && sync"
  local got
  got=$(sha256sum "$out" | cut -d' ' -f1)
  if [ "$got" != "$want" ]; then
    echo "sha256 mismatch for ${names[$i]}" >&2
    exit 1
  fi
  if [ "$counted" = 1 ]; then
    local wall user sys rss
    read -r wall user sys rss < "$work/time.txt"
    echo "$i $wall $(echo "$user + $sys" | bc) $rss" >> "$results"
    printf '%-18s wall %7.2f s  cpu %6.2f s  peak %7d KiB\n' "${names[$i]}" "$wall" \
      "$(echo "$user + $sys" | bc)" "$rss"
  fi
}

# A warm-up of every command, then `rounds` rounds of them in turn; the table of medians with
# ratios to cmds[$1].
bench_rounds() {
  local base=$1
  results="$work/results.txt"
  : > "$results"
  echo "warm-up" >&2
  for i in "${!cmds[@]}"; do bench_run_one "$i" 0; done
  for r in $(seq "$rounds"); do
    echo "round $r" >&2
    for i in "${!cmds[@]}"; do bench_run_one "$i" 1; done
  done
  python3 - "$results" "$base" "${names[@]}" <<'PY'
import sys, statistics
path, base_index, names = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
rows = {}
for line in open(path):
    i, wall, cpu, rss = line.split()
    rows.setdefault(int(i), []).append((float(wall), float(cpu), int(rss)))
med = {i: tuple(statistics.median(v[k] for v in r) for k in range(3)) for i, r in rows.items()}
base = med[base_index]
print("| command | wall s | cpu s | peak KiB | wall | cpu | mem |")
print("|---|---|---|---|---|---|---|")
for i, (wall, cpu, rss) in sorted(med.items()):
    print(f"| {names[i]} | {wall:.2f} | {cpu:.2f} | {rss:.0f} | {wall/base[0]:.2f} | {cpu/base[1]:.2f} | {rss/base[2]:.2f} |")
PY
}
