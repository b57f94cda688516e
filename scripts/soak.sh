#!/usr/bin/env bash
# Whole console runs of the installer against kv-services, each under one fault drawn at random,
# then a table of how they ended. A run is a fresh home or one holding an earlier installation,
# with one fault: none, a network fault of kv-services (reset, truncated body, 500, 503, slow body,
# refused HEAD, wrong Content-Range or Content-Length, the file replaced by a new signed version
# between requests), a package with one flipped byte, or a misbehaving demo installer (crash,
# error number, exit without installing, silent exit, broken player, hang). About one run in five
# is SIGKILLed at a random moment and run again without the fault: that second run must install.
#
# A run counts as installed only when it says so (status 0), laid out a qxplayer.exe newer than its
# start, started it, and kept exactly the served package; status 0 otherwise, or under a fault that
# cannot end in an installation, is a false success. A non-zero status is a correct failure when it
# is one the fault may cause, else an unexpected one. Every run is bounded (60 s, then a hang), and
# after it no process whose program lies in the run's folder may be left, except the emulator a
# successful run starts on purpose.
#
# Usage: scripts/soak.sh [RUNS] [SEED]   (20 runs and a random seed by default; the seed is printed
# so a soak can be repeated). Exit status 1 on any false success, unexpected failure, hang,
# leftover or killed run that did not recover. The output and log of every such run are copied to
# build/soak/seed-SEED/run-N/.
#
# Environment: KV_RUN_BUILD_DIR (default build/release), KV_SOAK_FAULT=NAME runs only that fault
# (the names the per-run lines show), KV_SOAK_KEEP=1 keeps the temporary folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=lib/kv_services.sh
source "$root/scripts/lib/kv_services.sh"
runs="${1:-20}"
seed="${2:-$RANDOM}"
[[ "$runs" =~ ^[0-9]+$ && "$runs" -gt 0 && "$seed" =~ ^[0-9]+$ ]] ||
  { echo "usage: $0 [RUNS] [SEED]" >&2; exit 2; }
RANDOM=$seed
only="${KV_SOAK_FAULT:-}"

build="${KV_RUN_BUILD_DIR:-$root/build/release}"
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKV_BUILD_TESTS=OFF \
    -DKV_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$build" -j2 --target downloader kv-services kv-demo-package >/dev/null

downloader="$build/src/app/downloader"
demo_product="$build/tools/demo_product/kv-demo-product"
package_dir="$build/demo_package"
versioned=/download/tenwhirl9/kvinst_9.5.17_qcdrop.exe
spare=/download/release/kvinst9.0.exe
hard_bound_s=60
installer_wait_ms=2000

work=$(mktemp -d)
services_pid=""
installer_pid=""

# Programs whose executable lies under FOLDER, one "pid path" a line (a deleted program too).
processes_under() {
  find /proc/[0-9]*/exe -maxdepth 0 -lname "$1/*" -printf '%h %l\n' 2>/dev/null |
    sed 's|^/proc/||' || true
}

kill_under() {
  local pid _
  while read -r pid _; do
    kill -KILL "$pid" 2>/dev/null || true
  done < <(processes_under "$1")
}

cleanup() {
  trap - EXIT INT TERM
  if [[ -n "$installer_pid" ]]; then kill -KILL "$installer_pid" 2>/dev/null || true; fi
  kill_under "$work"
  if [[ -n "$services_pid" ]]; then
    kill "$services_pid" 2>/dev/null || true
    wait "$services_pid" 2>/dev/null || true
  fi
  if [[ "${KV_SOAK_KEEP:-0}" == 1 ]]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The served tree is a copy: faults flip bytes in it and replace files in it. A second signed
# version of the package, larger, lies beside the versioned one for replace_with.
www="$work/www"
pristine="$work/pristine"
cp -r "$package_dir/www" "$www"
cp -rp "$package_dir/www" "$pristine"
{ cat "$demo_product"; head -c 65536 /dev/urandom; } >"$work/newer.bin"
"$build/tools/kv_sign/kv-sign" sign "$package_dir/publisher/publisher.pem" \
  "$package_dir/publisher/publisher.key" "$work/newer.bin" "$www/download/tenwhirl9/newer.exe" >/dev/null

start_kv_services "$build" "$www" "$work"
control="http://127.0.0.1:$http_port/_control"

write_kv_settings "$work/settings.ini" "$host" "$ca" "$package_dir/publisher/ca.pem"

# The fault of a run, drawn from RANDOM: its name, a kv-services rule (JSON, may be empty), the
# demo installer's switches, what happens to the served files (tamper, or nothing), whether the
# run may end installed (must, may, never) and the statuses a correct failure ends with.
fault_names=(none reset truncate status500 status503 slow head-refused content-range
  content-length replaced tampered crash error1603 empty-exit silent-exit broken-player hang
  slow-installer)
draw_fault() {
  local name="${only:-${fault_names[RANDOM % ${#fault_names[@]}]}}"
  local times=$((RANDOM % 3)) # 0: every matching request
  local at=$((1000 + RANDOM % 200000))
  fault_rule=""
  fault_switches=""
  fault_files=""
  fault_success=may
  fault_failures=""
  fault_term=""
  case "$name" in
    none) fault_success=must ;;
    reset)
      fault_rule="{\"path_prefix\":\"/download/\",\"method\":\"GET\",\"times\":$times,\"reset_after\":$at}"
      fault_failures="9" ;;
    truncate)
      fault_rule="{\"path_prefix\":\"/download/\",\"method\":\"GET\",\"times\":$times,\"truncate_after\":$at}"
      fault_failures="9" ;;
    status500 | status503)
      fault_rule="{\"path_prefix\":\"/download/\",\"times\":$times,\"status\":${name#status}}"
      # Every request of both addresses refused: nothing can be installed.
      [[ "$times" == 0 ]] && fault_success=never
      fault_failures="9" ;;
    slow)
      fault_rule="{\"path_prefix\":\"/download/\",\"method\":\"GET\",\"chunk_size\":16384,\"chunk_delay_ms\":$((50 + RANDOM % 100))}"
      fault_success=must ;;
    head-refused)
      fault_rule="{\"path_prefix\":\"/download/\",\"refuse_head\":true}"
      fault_success=must ;;
    content-range)
      fault_rule="{\"path_prefix\":\"/download/\",\"method\":\"GET\",\"range\":\"present\",\"times\":$times,\"content_range\":\"bytes 0-99/100\"}"
      fault_failures="9" ;;
    content-length)
      fault_rule="{\"path_prefix\":\"/download/\",\"method\":\"GET\",\"times\":$times,\"content_length\":$((at / 2))}"
      fault_failures="9" ;;
    replaced)
      # The first GET breaks off part way; before the next one a new signed version replaces the
      # file, so a resume must notice the change rather than join two versions.
      fault_rule="{\"path\":\"$versioned\",\"method\":\"GET\",\"times\":1,\"reset_after\":$at}
{\"path\":\"$versioned\",\"method\":\"GET\",\"times\":1,\"replace_with\":\"newer.exe\"}"
      fault_failures="9" ;;
    tampered)
      fault_files=tamper
      fault_success=never
      fault_failures="9" ;;
    crash)
      fault_switches=--crash; fault_success=never; fault_failures="16" ;;
    error1603)
      fault_switches=--error=1603; fault_success=never; fault_failures="11" ;;
    empty-exit)
      fault_switches=--empty-exit; fault_success=never; fault_failures="16" ;;
    silent-exit)
      fault_switches=--silent-exit; fault_success=must ;;
    broken-player)
      fault_switches=--broken-player; fault_success=never; fault_failures="17" ;;
    hang)
      # The console waits ten more minutes for an installer that outlived the model's wait (no
      # test hook shortens that), so the soak stops the run as a user would, with SIGTERM once
      # the console said the installer is slow: the run must end interrupted and end the
      # installer too.
      fault_switches=--hang; fault_success=never; fault_failures="14"
      fault_term="The disk is slow" ;;
    slow-installer)
      # Outlives the model's wait, then succeeds: the console keeps waiting for it.
      fault_switches=--delay-ms=$((installer_wait_ms + 800)); fault_success=must ;;
    *) echo "unknown fault $name (one of: ${fault_names[*]})" >&2; exit 2 ;;
  esac
  fault_name="$name"
  [[ -n "$fault_rule" ]] && fault_name+="$(head -n1 <<<"$fault_rule" | sed -n 's/.*"\(reset_after\|truncate_after\|content_length\|chunk_delay_ms\)":\([0-9]*\).*/ \1=\2/p')"
  [[ -n "$fault_rule" && "$fault_rule" == *'"times"'* && "$name" != replaced ]] && fault_name+=" times=$times"
  return 0
}

# Back to the untouched served tree and no rules.
reset_services() {
  cp -p "$pristine$versioned" "$www$versioned"
  cp -p "$pristine$spare" "$www$spare"
  rm -f "$www/download/tenwhirl9/newer.exe.bak"
  curl -sf -X POST -d "" "$control/reset" >/dev/null
}

apply_fault() {
  local rule
  while read -r rule; do
    [[ -z "$rule" ]] && continue
    curl -sf -X POST -d "$rule" "$control/faults" >/dev/null ||
      { echo "kv-services refused the rule $rule" >&2; exit 1; }
  done <<<"$fault_rule"
  if [[ "$fault_files" == tamper ]]; then
    local path size
    for path in "$www$versioned" "$www$spare"; do
      size=$(stat -c %s "$path")
      # One byte in the middle flipped: the signature no longer matches.
      printf '%02x' $(( 0x$(od -An -tx1 -j $((size / 2)) -N1 "$path" | tr -d ' ') ^ 1 )) |
        xxd -r -p | dd of="$path" bs=1 seek=$((size / 2)) conv=notrunc status=none
    done
  fi
  return 0
}

now_ms() { local t=${EPOCHREALTIME/./}; echo $((t / 1000)); }

# Runs the installer of run folder $1 with demo switches $2; kills it with SIGKILL after $3 ms
# (0: never) or after the hard bound; sends it SIGTERM once its output holds the text $4 (if
# given). Sets status (-1 for the hard bound, -9 for the kill) and elapsed_ms.
run_installer() {
  local dir="$1" switches="$2" kill_ms="$3" term="${4:-}" home="$1/home" start
  start=$(now_ms)
  env -u DISPLAY -u WAYLAND_DISPLAY HOME="$home" XDG_CONFIG_HOME="$home/.config" \
    XDG_CACHE_HOME="$home/.cache" XDG_DATA_HOME="$home/.local/share" \
    XDG_RUNTIME_DIR="$dir/runtime" KV_SETTINGS="$work/settings.ini" KV_REGISTRY_HKLM="$dir/hklm.ini" \
    GIO_USE_NETWORK_MONITOR=base LC_ALL=en_US.UTF-8 KV_DEMO_PLAYER_MS=1000 \
    KV_TEST_INSTALLER_WAIT_MS=$installer_wait_ms KV_TEST_PROCESS_SCOPE=$$ KV_DEMO_INSTALLER="$switches" \
    "$dir/korvane9_406.run" --unattended --accept-license --path "$home/games" \
    >>"$dir/out.txt" 2>&1 &
  installer_pid=$!
  local outcome=0 elapsed
  for _ in $(seq 1 $((hard_bound_s * 50))); do
    kill -0 "$installer_pid" 2>/dev/null || break
    elapsed=$(($(now_ms) - start))
    if [[ "$kill_ms" -gt 0 && "$elapsed" -ge "$kill_ms" ]]; then outcome=-9; break; fi
    if [[ "$elapsed" -ge $((hard_bound_s * 1000)) ]]; then outcome=-1; break; fi
    if [[ -n "$term" ]] && grep -q "$term" "$dir/out.txt"; then
      kill -TERM "$installer_pid" 2>/dev/null || true
      term=""
    fi
    sleep 0.02
  done
  if kill -0 "$installer_pid" 2>/dev/null; then
    [[ "$outcome" == 0 ]] && outcome=-1
    kill -KILL "$installer_pid" 2>/dev/null || true
  else
    outcome=0
  fi
  status=0
  wait "$installer_pid" 2>/dev/null || status=$?
  installer_pid=""
  [[ "$outcome" != 0 ]] && status=$outcome
  elapsed_ms=$(($(now_ms) - start))
  return 0
}

# What was left running of run folder $1 beyond the emulator $2 (empty: none allowed), once the
# run's own processes had a moment to end; prints them and kills every process of the folder.
leftovers() {
  local dir="$1" player="$2" found=""
  for _ in $(seq 1 20); do
    found=$(processes_under "$dir" | awk -v player="$player" 'player == "" || $2 != player')
    [[ -z "$found" ]] && break
    sleep 0.05
  done
  kill_under "$dir"
  [[ -z "$found" ]] || tr '\n' ' ' <<<"$found"
}

# Whether the run of folder $1 (started when $2 was touched) really installed: a fresh player
# that was started, and the package kept in the folder is the one served. Prints what is wrong.
check_installed() {
  local dir="$1" stamp="$2" folder="$1/home/games/kvqcdrop/Korvane9" package
  if [[ ! -x "$folder/qxplayer.exe" || ! "$folder/qxplayer.exe" -nt "$stamp" ]]; then
    echo "no qxplayer.exe newer than the run"
    return 0
  fi
  for _ in $(seq 1 60); do
    [[ -s "$folder/qxplayer.exe_started.txt" ]] && break
    sleep 0.05
  done
  [[ -s "$folder/qxplayer.exe_started.txt" ]] || echo "the emulator was not started"
  package=$(find "$folder" -maxdepth 1 -name 'kvinst_*.exe' | head -n1)
  if [[ -z "$package" ]]; then
    echo "no package in the install folder"
  elif ! cmp -s "$package" "$www$versioned" && ! cmp -s "$package" "$www$spare"; then
    echo "the package differs from the served one"
  fi
  return 0
}

# Copies what tells a bad run's story where it outlives the soak.
keep_evidence() {
  local dir="$1" keep="$root/build/soak/seed-$seed/run-$2"
  rm -rf "$keep"
  mkdir -p "$keep"
  cp "$dir/out.txt" "$keep/" 2>/dev/null || true
  cp "$dir/home/.config/downloader/downloader.log" "$keep/" 2>/dev/null || true
  curl -s "$control/requests" >"$keep/requests.json" || true
  echo "$keep"
}

installed=0 false_successes=0 hangs=0 leftover_runs=0 killed=0 recovered=0 unexpected=0
declare -A failures=()
problems=()
soak_start=$(now_ms)
echo "soak: $runs runs, seed $seed (repeat: $0 $runs $seed)"
for run in $(seq 1 "$runs"); do
  dir="$work/run-$run"
  folder="$dir/home/games/kvqcdrop/Korvane9"
  mkdir -p "$dir/home" "$dir/runtime"
  chmod 700 "$dir/runtime"
  cp "$downloader" "$dir/korvane9_406.run"
  home_kind=fresh
  if ((RANDOM % 2)); then
    home_kind=earlier
    mkdir -p "$folder"
    cp "$demo_product" "$folder/qxplayer.exe"
    touch -d '1 day ago' "$folder/qxplayer.exe"
  fi
  draw_fault
  kill_ms=0
  ((RANDOM % 5 == 0)) && kill_ms=$((200 + RANDOM % 2801))
  # A broken player that was laid out before the kill stays installed (and registered), so a
  # rerun rightly ends with 17: its runs are not killed.
  [[ "$fault_name" == broken-player ]] && kill_ms=0
  reset_services
  apply_fault
  touch "$dir/stamp"
  sleep 0.01 # a player laid out by this run is strictly newer than the stamp
  run_installer "$dir" "$fault_switches" "$kill_ms" "$fault_term"
  verdict=""
  bad=""
  if [[ "$status" == -9 ]]; then
    killed=$((killed + 1))
    kill_under "$dir" # SIGKILL leaves the demo installer to itself: no chance to clean up
    reset_services
    echo "--- run again without the fault ---" >>"$dir/out.txt"
    first_elapsed=$elapsed_ms
    run_installer "$dir" "" 0
    elapsed_ms=$((first_elapsed + elapsed_ms))
    wrong=""
    [[ "$status" == 0 ]] && wrong=$(check_installed "$dir" "$dir/stamp")
    if [[ "$status" == 0 && -z "$wrong" ]]; then
      recovered=$((recovered + 1))
      verdict="killed at ${kill_ms} ms, then installed"
    elif [[ "$status" == -1 ]]; then
      hangs=$((hangs + 1)); bad=1
      verdict="killed at ${kill_ms} ms, then HANG (no end within ${hard_bound_s} s)"
    elif [[ "$status" == 0 ]]; then
      false_successes=$((false_successes + 1)); bad=1
      verdict="killed at ${kill_ms} ms, then FALSE SUCCESS: $wrong"
    else
      bad=1
      verdict="killed at ${kill_ms} ms, then NOT RECOVERED: status $status"
    fi
  elif [[ "$status" == -1 ]]; then
    hangs=$((hangs + 1)); bad=1
    verdict="HANG (no end within ${hard_bound_s} s)"
  elif [[ "$status" == 0 ]]; then
    wrong=$(check_installed "$dir" "$dir/stamp")
    [[ "$fault_success" == never ]] && wrong+="${wrong:+; }this fault cannot end installed"
    if [[ -z "$wrong" ]]; then
      installed=$((installed + 1))
      verdict="installed"
    else
      false_successes=$((false_successes + 1)); bad=1
      verdict="FALSE SUCCESS: $wrong"
    fi
  elif [[ "$fault_success" != must && " $fault_failures " == *" $status "* ]]; then
    failures[$status]=$((${failures[$status]:-0} + 1))
    verdict="failed as expected"
  else
    unexpected=$((unexpected + 1)); bad=1
    verdict="UNEXPECTED FAILURE"
  fi
  player=""
  [[ "$status" == 0 ]] && player="$folder/qxplayer.exe"
  left=$(leftovers "$dir" "$player")
  if [[ -n "$left" ]]; then
    leftover_runs=$((leftover_runs + 1)); bad=1
    verdict+="; LEFTOVER: $left"
  fi
  printf '%3d %-7s %-34s status %3s %5.1f s  %s\n' "$run" "$home_kind" "$fault_name" "$status" \
    "$(bc <<<"scale=1; $elapsed_ms / 1000")" "$verdict"
  if [[ -n "$bad" ]]; then
    evidence=$(keep_evidence "$dir" "$run")
    echo "    output and log: $evidence"
    problems+=("run $run ($home_kind, $fault_name): $verdict -> $evidence")
  fi
  rm -rf "$dir"
done

failure_text=""
for status in $(printf '%s\n' "${!failures[@]}" | sort -n); do
  failure_text+="${failure_text:+ }$status:${failures[$status]}"
done
soak_ms=$(($(now_ms) - soak_start))
seconds=$(bc <<<"scale=1; $soak_ms / 1000")
echo
printf '%-5s %-9s %-22s %-15s %-10s %-5s %-9s %-6s %s\n' runs installed "correct failures" \
  "false successes" unexpected hangs leftovers killed recovered
printf '%-5s %-9s %-22s %-15s %-10s %-5s %-9s %-6s %s\n' "$runs" "$installed" "${failure_text:--}" \
  "$false_successes" "$unexpected" "$hangs" "$leftover_runs" "$killed" "$recovered"
echo "seed $seed, $seconds s"
if ((${#problems[@]})); then
  echo
  printf '%s\n' "${problems[@]}"
  exit 1
fi
