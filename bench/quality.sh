#!/usr/bin/env bash
# The data-quality report against the class report of the same selection, side by side in
# one hyperfine run: both walk the deaths of the workbook variant ("Отчет c XLS") over every
# record of a demo database; the quality report grades each death on top and lists the
# certificates to check. Prints the ratio of the mean times (the bar: at most 1.5) and the
# peak memory of both. Usage: bench/quality.sh [RECORDS...] (default: 1000000).
# ZELOR_BUILD names the build folder (default build/release); ZELOR_BENCH_DB an existing
# database to use instead of the demo of the first size.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh
require_built zelor-cli
work=${TMPDIR:-/tmp}/zelor-bench-quality
mkdir -p "$work"
period="--from 01.01.1900 --to 31.12.2100"
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1000000)
for n in "${sizes[@]}"; do
    bench_db "$work" "$n"
    class_peer "$period"
    quality="$bin/zelor-cli quality $period --db '$db'"
    hyperfine --warmup 1 --runs 5 --export-json "$work/quality-$n.json" \
        -n "class report $n" "$class > /dev/null" \
        -n "quality report $n" "$quality > /dev/null"
    ratio_line "$work/quality-$n.json" "quality report $n" "class report $n"
    echo "$n records: peak memory class report $(peak_kib "$class") KiB," \
        "quality report $(peak_kib "$quality") KiB (bar of time: 1.5)"
done
