#!/usr/bin/env bash
# The main job: a release build of the installer, run.
# Until the install workflow lands this starts the program's foundation (log, settings, task
# runner, single-instance rule) and prints what it found; it does not install anything yet.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
build="${KV_RUN_BUILD_DIR:-$root/build/release}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKV_BUILD_TESTS=OFF -DKV_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j2 --target downloader
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A renamed copy, as a distribution channel ships it; "debug.txt" keeps its log beside it.
cp "$build/src/app/downloader" "$work/korvane9_406.run"
touch "$work/debug.txt"
"$work/korvane9_406.run" --unattended "$@"
echo "--- downloader.log ---"
cat "$work/downloader.log"
