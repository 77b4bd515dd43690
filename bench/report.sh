#!/usr/bin/env bash
# The class report of "Отчет без XLS" over every record of a demo database, against the
# sqlite3 shell running the same selection with its order clause, side by side in one run;
# then the peak memory of the report against the database file's size, and the query and
# the walk timed apart. Usage: bench/report.sh [RECORDS...] (default: 100000 1000000).
# ZELOR_BUILD names the build folder (default build/release).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${ZELOR_BUILD:-build/release}
bin=$build/bin
if [ ! -x "$bin/zelor-cli" ] || [ ! -x "$bin/zelor-bench-report-walk" ]; then
    if [ -z "${ZELOR_BUILD:-}" ]; then cmake --preset release >/dev/null; fi
    cmake --build "$build" --target zelor-cli zelor-bench-report-walk
fi
work=${TMPDIR:-/tmp}/zelor-bench-report
mkdir -p "$work"
select="select n, v2, f1, f2, f3, r2, u1, u2, p1, r1,s1, n1, d1, b1, b2, b3, b4, b1t,b2t,b3t,b4t, y1,y2,y3,y4,p1, u8, u9, u10, u11,u12,z2,u13 from medbase  order by f1,f2,f3,d1,r2"
report="$bin/zelor-cli report --from 01.01.1900 --to 31.12.2100 --db"
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(100000 1000000)
for n in "${sizes[@]}"; do
    db=$work/$n/zelor.sqlite
    [ -f "$db" ] || "$bin/zelor-cli" demo --out "$work/$n" --records "$n"
    # The first report applies the start-up corrections; later ones find nothing to change.
    $report "$db" >/dev/null
    hyperfine --warmup 1 --runs 5 --export-markdown "$work/report-$n.md" \
        -n "sqlite3 $n" "sqlite3 '$db' '$select' > /dev/null" \
        -n "zelor-cli report $n" "$report '$db' > /dev/null"
    size=$(stat -c %s "$db")
    peak=$( { /usr/bin/time -f %M $report "$db" >/dev/null; } 2>&1 | tail -1)
    echo "$n records: file $((size / 1024)) KiB; peak memory of the report ${peak} KiB;" \
        "ratio $(awk "BEGIN{printf \"%.2f\", $peak*1024/$size}")"
    "$bin/zelor-bench-report-walk" "$db"
done
