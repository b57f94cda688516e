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

build="${KV_BENCH_BUILD_DIR:-$root/build/bench}"
# shellcheck source=bench/side_by_side.sh
. "$root/bench/side_by_side.sh"
bench_build kv-fetch bench_merge
fetch="$build/tools/kv_fetch/kv-fetch"

bench_make_file "$size_mib"
bench_start_nginx connection "default $rate;"

names=("kv-fetch curl x2" "kv-fetch soup x2" "aria2c x2" "aria2c x8" "curl")
cmds=(
  "\"$fetch\" --quiet --stack curl --segments 2 \"$url\" \"$out\" >/dev/null"
  "\"$fetch\" --quiet --stack soup --segments 2 \"$url\" \"$out\" >/dev/null"
  "aria2c -q -x2 -s2 --file-allocation=none --allow-overwrite=true -d \"$work/out\" -o big.bin \"$url\""
  "aria2c -q -x8 -s8 --file-allocation=none --allow-overwrite=true -d \"$work/out\" -o big.bin \"$url\""
  "curl -sS -o \"$out\" \"$url\""
)
echo
echo "medians over $rounds rounds (size ${size_mib} MiB, ${rate}/connection); ratios to aria2c x2"
bench_rounds 2

echo
echo "merge alone, two parts of $((size_mib / 2)) MiB, against the former copy and cp:"
"$build/bench/bench_merge" "$work/out" "$size_mib"
