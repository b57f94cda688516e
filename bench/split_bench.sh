#!/usr/bin/env bash
# Side-by-side download benchmark of connections that do not go at one pace, on loopback:
# kv-fetch over each stack at 2 segments against aria2c -x2 -s2, alternating, each command ending
# with `sync`. Prints wall time, CPU seconds and peak memory per run, medians, and ratios to
# aria2c; checks every result's sha256.
#
#   bench/split_bench.sh [--case slow|slowconn|even|stall|all] [--rounds N]
#
#   slow      128 MiB from nginx; the request that starts at byte 0 is held to 4 MiB/s, every
#             other one to 20 MiB/s (a fifth of the rate on one connection)
#   slowconn  the same with every other connection (by nginx's connection number) at 4 MiB/s: a
#             new connection may be slow again (kv-fetch opens one per range; aria2c keeps its two)
#   even      1 GiB from nginx, every request held to 20 MiB/s
#   stall     128 MiB from kv-services at 20 MiB/s per connection; the first GET of each run stops
#             for 20 s after 16 MiB of its body, then goes on
# Defaults: all cases, 3 rounds after a warm-up.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
which_case=all
rounds=3
while [ $# -gt 0 ]; do
  case "$1" in
    --case) which_case=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done

build="${KV_BENCH_BUILD_DIR:-$root/build/bench}"
# shellcheck source=bench/side_by_side.sh
. "$root/bench/side_by_side.sh"
bench_build kv-fetch kv-services
fetch="$build/tools/kv_fetch/kv-fetch"
control=""

# kv-services at 20 MiB/s per connection; sets `url` and `control`.
start_services() {
  "$build/tools/kv_services/kv-services" --root "$work/www" --rate 20971520 \
    --ready-file "$work/ready.json" >/dev/null &
  server_pid=$!
  for _ in $(seq 100); do [ -s "$work/ready.json" ] && break; sleep 0.1; done
  local port
  port=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["http"])' "$work/ready.json")
  control="http://127.0.0.1:$port/_control"
  url="http://127.0.0.1:$port/files/big.bin"
}

# Before each command of the stall case: the rule applies to that command's first GET.
bench_before_each() {
  [ -z "$control" ] && return 0
  curl -sf -X DELETE "$control/faults" >/dev/null
  curl -sf -X POST "$control/faults" \
    -d '{"method":"GET","times":1,"stall_after":16777216,"stall_ms":20000}' >/dev/null
}

run_case() {  # name, description
  names=("kv-fetch curl x2" "kv-fetch soup x2" "aria2c -x2 -s2")
  cmds=(
    "\"$fetch\" --quiet --stack curl --segments 2 \"$url\" \"$out\" >/dev/null"
    "\"$fetch\" --quiet --stack soup --segments 2 \"$url\" \"$out\" >/dev/null"
    "aria2c -q -x2 -s2 --file-allocation=none --allow-overwrite=true -d \"$work/out\" -o big.bin \"$url\""
  )
  echo "== $1: $2" >&2
  echo
  echo "$1 ($2): medians of $rounds rounds; ratios to aria2c -x2 -s2"
  bench_rounds 2
  bench_stop_server
  control=""
}

wants() { [ "$which_case" = all ] || [ "$which_case" = "$1" ]; }
if wants slow; then
  bench_make_file 128
  bench_start_nginx http_range '"" 4194304; "~^bytes=0-" 4194304; default 20971520;'
  run_case slow "128 MiB, the request from byte 0 at 4 MiB/s, the others at 20 MiB/s"
fi
if wants slowconn; then
  bench_make_file 128
  bench_start_nginx connection '"~[02468]$" 4194304; default 20971520;'
  run_case slowconn "128 MiB, every other connection at 4 MiB/s, the others at 20 MiB/s"
fi
if wants even; then
  bench_make_file 1024
  bench_start_nginx connection 'default 20971520;'
  run_case even "1 GiB, every request at 20 MiB/s"
fi
if wants stall; then
  bench_make_file 128
  start_services
  run_case stall "128 MiB at 20 MiB/s, the first GET stops 20 s after 16 MiB"
fi
