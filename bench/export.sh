#!/usr/bin/env bash
# The whole `zelor-cli export` against the sqlite3 shell running the export's main query
# (with its joins) into CSV on /dev/null, side by side in one hyperfine run, on demo
# databases of 100,000 and 1,000,000 records; then the export's peak memory against the
# database file's size. Prints one line per size for the time ratio and one for the memory.
# Usage: bench/export.sh [RECORDS...]. Builds a release tree of its own in
# build/export-release. The demo data and the tables live in ZELOR_BENCH_DIR
# (/tmp/zelor-bench-export); a million records take about 3 GB there.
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
# Each export keeps the tables it empties; here they only fill the disk.
export XDG_DATA_HOME=$work/data
keep=$XDG_DATA_HOME/zelor/previous-exports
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
    [ -e "$dir/zelor.sqlite" ] || "$bin/zelor-cli" demo --out "$dir" --records "$n" >/dev/null 2>&1
    export_cmd="'$bin/zelor-cli' export --db '$dir/zelor.sqlite' --plot-d '$dir/plot_d' > /dev/null"
    # The first export applies the start-up corrections; the timed runs then change nothing.
    sh -c "$export_cmd"
    hyperfine --warmup 1 --runs 3 --prepare "rm -rf '$keep'" --export-markdown "$work/times-$n.md" \
        --export-json "$work/times-$n.json" \
        -n "sqlite3 $n" "sqlite3 -csv '$dir/zelor.sqlite' < '$work/main-query.sql' > /dev/null" \
        -n "zelor-cli export $n" "$export_cmd" >/dev/null
    cat "$work/times-$n.md" >> "$report"
    rm -rf "$keep"
    size=$(stat -c %s "$dir/zelor.sqlite")
    peak=$( { /usr/bin/time -f %M sh -c "exec $export_cmd"; } 2>&1 | tail -1)
    rm -rf "$keep"
    python3 - "$work/times-$n.json" "$n" "$size" "$peak" <<'PY' | tee -a "$report"
import json, sys
runs = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
n, size, peak = sys.argv[2], int(sys.argv[3]), int(sys.argv[4]) * 1024
peer, ours = runs["sqlite3 " + n]["mean"], runs["zelor-cli export " + n]["mean"]
print(f"export {n} records: time {ours:.2f} s, sqlite3 -csv {peer:.2f} s, ratio {ours / peer:.2f}")
print(f"export {n} records: peak memory {peak / 2**20:.1f} MiB, database {size / 2**20:.1f} MiB, "
      f"ratio {peak / size:.2f}")
PY
done
echo "report: $report"
