#!/usr/bin/env bash
# A big Jet file: reading it into the working copy, and the whole class report run over it
# (load, start-up corrections, count), each against mdb-export of its medbase table, side
# by side in one hyperfine run; then the peak memory of each against the Jet file's size.
# One line per result. Usage: bench/load.sh [FILE.mdb] (default: the shared fixture).
# ZELOR_BUILD names the build folder (default build/release).
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh
file=${1:-../shared/fixtures/medbase-300k.mdb}
require_built zelor-bench-load zelor-cli
json=${TMPDIR:-/tmp}/zelor-load.json
report="$bin/zelor-cli report --from 01.01.1900 --to 31.12.2100 --db"
hyperfine --warmup 1 --runs 5 --style none --export-json "$json" \
    -n mdb-export "mdb-export '$file' medbase > /dev/null" \
    -n load "$bin/zelor-bench-load '$file' > /dev/null" \
    -n "report engine" "$report '$file' > /dev/null" \
    -n "report workbook" "$report '$file' --variant workbook > /dev/null" >/dev/null
ratio_line "$json" load mdb-export
ratio_line "$json" "report engine" mdb-export
ratio_line "$json" "report workbook" mdb-export
peak_line load "$file" "$bin/zelor-bench-load" "$file"
peak_line "report engine" "$file" $report "$file"
peak_line "report workbook" "$file" $report "$file" --variant workbook
