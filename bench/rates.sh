#!/usr/bin/env bash
# The rates and life expectancy against the class report of the same selection, side by
# side in one hyperfine run: all three walk the deaths of the workbook variant ("Отчет c
# XLS") over every record of a demo database; the rates count them by territory, class row,
# sex and age band on top and compute every territory's and class row's crude and
# standardised rates, life expectancy every territory's life table. Prints the ratios of the
# mean times (the bar: at most 1.2) and the peak memory of each.
# Usage: bench/rates.sh [RECORDS...] (default: 1000000). ZELOR_BUILD names the build folder
# (default build/release); ZELOR_BENCH_DB an existing database (with its population) to use
# instead of the demo of the first size.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh
require_built zelor-cli
work=${TMPDIR:-/tmp}/zelor-bench-rates
mkdir -p "$work"
# Every death of the demo; its population covers 2023 to 2027.
period="--from 01.01.2024 --to 31.12.2026"
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1000000)
for n in "${sizes[@]}"; do
    bench_db "$work" "$n"
    class_peer "$period"
    rates="$bin/zelor-cli rates $period --db '$db'"
    life="$bin/zelor-cli life $period --db '$db'"
    hyperfine --warmup 1 --runs 7 --style none --export-json "$work/rates-$n.json" \
        -n "class report $n" "$class > /dev/null" \
        -n "rates $n" "$rates > /dev/null" \
        -n "life $n" "$life > /dev/null"
    ratio_line "$work/rates-$n.json" "rates $n" "class report $n"
    ratio_line "$work/rates-$n.json" "life $n" "class report $n"
    echo "$n records: peak memory class report $(peak_kib "$class") KiB," \
        "rates $(peak_kib "$rates") KiB, life $(peak_kib "$life") KiB (bar of time: 1.2)"
done
