#!/usr/bin/env bash
# The class report over every record of a demo database, both buttons' variants, each
# against the sqlite3 shell running that variant's selection with its order clause, side
# by side in one hyperfine run; then the peak memory of each against the database file's
# size, and the phases of the report. One line per result.
# Usage: bench/report.sh [RECORDS...] (default: 100000 1000000). ZELOR_BUILD names the build
# folder (default build/release); ZELOR_BENCH_DIR the data folder.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh
require_built zelor-cli zelor-bench-report-walk
work=${ZELOR_BENCH_DIR:-${TMPDIR:-/tmp}/zelor-bench-report}
mkdir -p "$work"
list="n, v2, f1, f2, f3, r2, u1, u2, p1, r1,s1, n1, d1, b1, b2, b3, b4, b1t,b2t,b3t,b4t, y1,y2,y3,y4,p1, u8, u9, u10, u11,u12,z2,u13"
engine="select $list from medbase  order by f1,f2,f3,d1,r2,rowid"
workbook="select u1, u2, $list from medbase  order by f1,f2,f3,d1,r2,rowid"
report="$bin/zelor-cli report --from 01.01.1900 --to 31.12.2100 --db"
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(100000 1000000)
for n in "${sizes[@]}"; do
    db=$work/$n/zelor.sqlite
    [ -f "$db" ] || "$bin/zelor-cli" demo --out "$work/$n" --records "$n" >/dev/null
    # The first report applies the start-up corrections; later ones find nothing to change.
    $report "$db" >/dev/null
    hyperfine --warmup 1 --runs 5 --style none --export-json "$work/report-$n.json" \
        -n "sqlite3 engine $n" "sqlite3 '$db' '$engine' > /dev/null" \
        -n "report engine $n" "$report '$db' > /dev/null" \
        -n "sqlite3 workbook $n" "sqlite3 '$db' '$workbook' > /dev/null" \
        -n "report workbook $n" "$report '$db' --variant workbook > /dev/null" >/dev/null
    ratio_line "$work/report-$n.json" "report engine $n" "sqlite3 engine $n"
    ratio_line "$work/report-$n.json" "report workbook $n" "sqlite3 workbook $n"
    peak_line "report engine $n" "$db" $report "$db"
    peak_line "report workbook $n" "$db" $report "$db" --variant workbook
    "$bin/zelor-bench-report-walk" "$db" | sed "s/^/phases $n: /"
done
