#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (build/fuzz) and runs them on their corpora.
#
#   scripts/fuzz.sh [TARGET] [SECONDS]   every target, or TARGET, for SECONDS each (60); inputs
#                                        that add coverage are merged into fuzz/corpus/TARGET/
#   scripts/fuzz.sh --smoke              every target for 20 s, the corpora left as they are;
#                                        fails on any crash
#
# Each target runs on a copy of its corpus, one at a time. Per target it prints the executions,
# the final coverage ("cov:") and the crashes; a crashing input is kept under
# build/fuzz/findings/TARGET/. The exit status is 1 when any target crashed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/fuzz"

usage() {
  sed -n '2,12s/^# \{0,1\}//p' "$0" >&2
  exit 2
}

smoke=0
target=""
seconds=60
if [ "${1:-}" = "--smoke" ]; then
  [ $# -eq 1 ] || usage
  smoke=1
  seconds=20
else
  [ $# -le 2 ] || usage
  target="${1:-}"
  seconds="${2:-60}"
fi
[[ "$seconds" =~ ^[1-9][0-9]*$ ]] || usage

# The clang toolchain and its fuzzer runtime, installed as scripts/setup.sh installs its own.
"$root/scripts/setup.sh"
missing=()
for p in clang libclang-rt-14-dev; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "fuzz: installing ${missing[*]}" >&2
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

targets=()
for source in "$root"/fuzz/*_fuzzer.cpp; do
  name="$(basename "$source" _fuzzer.cpp)"
  if [ -z "$target" ] || [ "$target" = "$name" ]; then
    targets+=("$name")
  fi
done
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz: no target named $target" >&2
  exit 2
fi

# Its own configuration; other builds of the tree share the machine, hence the lock.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DKV_FUZZ=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
if ! flock /tmp/kv-build.lock cmake --build "$build" -j"${KV_JOBS:-2}" \
  --target "${targets[@]/%/_fuzzer}" >"$work/build.log" 2>&1; then
  grep -E -A3 'error|FAILED' "$work/build.log" | head -n 40 >&2
  echo "fuzz: the build failed" >&2
  exit 1
fi

failed=0
for name in "${targets[@]}"; do
  fuzzer="$build/fuzz/${name}_fuzzer"
  corpus="$root/fuzz/corpus/$name"
  findings="$build/findings/$name"
  mkdir -p "$corpus" "$findings" "$work/$name"
  cp -R "$corpus/." "$work/$name/"
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -close_fd_mask=3
           -print_final_stats=1 -artifact_prefix="$findings/")
  [ -f "$root/fuzz/$name.dict" ] && options+=(-dict="$root/fuzz/$name.dict")

  before="$(find "$findings" -type f | wc -l)"
  status=0
  "$fuzzer" "${options[@]}" "$work/$name" >"$work/$name.log" 2>&1 || status=$?
  crashes=$(($(find "$findings" -type f | wc -l) - before))
  [ "$status" -eq 0 ] || [ "$crashes" -gt 0 ] || crashes=1

  executions="$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$name.log" | tail -n 1)"
  coverage="$(grep -o 'cov: [0-9]*' "$work/$name.log" | tail -n 1 | cut -d' ' -f2)"
  printf '%-18s %10s executions  cov %6s  crashes %s\n' "$name" "${executions:-?}" \
    "${coverage:-?}" "$crashes"
  if [ "$crashes" -gt 0 ]; then
    failed=1
    grep -E 'ERROR|SUMMARY|^    #[0-9]|artifact_prefix|Test unit written' "$work/$name.log" |
      head -n 40 | sed 's/^/    /'
  elif [ "$smoke" -eq 0 ]; then
    # Only inputs that reach code the corpus does not (edges, not hit counts) join it.
    "$fuzzer" -merge=1 -use_counters=0 -close_fd_mask=3 -timeout=10 -rss_limit_mb=2048 "$corpus" "$work/$name" \
      >"$work/$name.merge.log" 2>&1 || {
      failed=1
      echo "    merge failed:" && tail -n 5 "$work/$name.merge.log" | sed 's/^/    /'
    }
  fi
done
exit "$failed"
