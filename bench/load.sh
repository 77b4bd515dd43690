#!/usr/bin/env bash
# Reading a big Jet file into the working copy, against mdb-export of its medbase table,
# side by side in one run. Usage: bench/load.sh [FILE.mdb] (default: the shared fixture).
set -euo pipefail
cd "$(dirname "$0")/.."
file=${1:-../shared/fixtures/medbase-300k.mdb}
bin=build/release/bin
[ -x "$bin/zelor-bench-load" ] || { cmake --preset release >/dev/null && cmake --build --preset release --target zelor-bench-load; }
hyperfine --warmup 1 --runs 5 --export-markdown /tmp/zelor-load.md \
    -n mdb-export "mdb-export '$file' medbase > /dev/null" \
    -n zelor-load "$bin/zelor-bench-load '$file' > /dev/null"
size=$(stat -c %s "$file")
peak=$(/usr/bin/time -f %M "$bin/zelor-bench-load" "$file" 2>&1 >/dev/null | tail -1)
echo "file size: $((size / 1024)) KiB; peak memory of the load: ${peak} KiB; ratio $(awk "BEGIN{printf \"%.2f\", $peak*1024/$size}")"
