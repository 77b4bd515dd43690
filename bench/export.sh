#!/usr/bin/env bash
# The whole `zelor-cli export` against the sqlite3 shell running the export's main query
# (with its joins) into CSV on /dev/null, side by side in one run, on demo databases of
# 100,000 and 1,000,000 records. Usage: bench/export.sh [RECORDS...]
# Builds a release tree of its own in build/export-release.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/export-release
bin=$build/bin
if [ ! -x "$bin/zelor-cli" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELOR_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target zelor-cli >/dev/null
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(100000 1000000)
work=${ZELOR_BENCH_DIR:-/tmp/zelor-bench-export}
mkdir -p "$work"
query="select СправУчр.УчрТекст as lpu, ОКАТО.Name as ter, n, f1, f2, f3, r2, u1, u2, r1,s1, n1, d1, b1, b2, b3, b4, b1t,b2t,b3t,b4t, y1,y2,y3,y4,p1, u8, u9, u10, u11,u12,z2,u13
from ((medbase
left join СправУчр on СправУчр.УчрКод=medbase.u1)
left join ОКАТО on ОКАТО.ЦифрКод=medbase.u2)
order by f1,f2,f3,d1,r2"
printf '%s\n' "$query" > "$work/main-query.sql"
report=$work/report.md
: > "$report"
for n in "${sizes[@]}"; do
    dir=$work/demo-$n
    [ -e "$dir/zelor.sqlite" ] || "$bin/zelor-cli" demo --out "$dir" --records "$n" 2>/dev/null
    # The first export applies the start-up corrections; the timed runs then change nothing.
    "$bin/zelor-cli" export --db "$dir/zelor.sqlite" --plot-d "$dir/plot_d" >/dev/null
    hyperfine --warmup 1 --runs 3 --export-markdown "$work/times-$n.md" \
        -n "sqlite3 $n" "sqlite3 -csv '$dir/zelor.sqlite' < '$work/main-query.sql' > /dev/null" \
        -n "zelor-cli export $n" "'$bin/zelor-cli' export --db '$dir/zelor.sqlite' --plot-d '$dir/plot_d' > /dev/null"
    cat "$work/times-$n.md" >> "$report"
    size=$(stat -c %s "$dir/zelor.sqlite")
    peak=$(/usr/bin/time -f %M "$bin/zelor-cli" export --db "$dir/zelor.sqlite" --plot-d "$dir/plot_d" 2>&1 >/dev/null | tail -1)
    echo "records $n: database $((size / 1024)) KiB; peak memory of the export ${peak} KiB;" \
        "ratio $(awk "BEGIN{printf \"%.2f\", $peak*1024/$size}")" | tee -a "$report"
    echo >> "$report"
done
echo "report: $report"
