#!/usr/bin/env bash
# The class report and the export over a demo database from a PostgreSQL server against
# the same from its SQLite file, and the import of the 300,000-record Jet fixture against
# psql's \copy of the same rows as CSV (mdb-export), side by side in one hyperfine run each;
# then peak memory. The server is a throw-away one (tests/postgres/pg-server.sh).
# Usage: bench/postgres.sh [RECORDS] (default 1000000). ZELOR_BUILD names the build folder
# (default build/release).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
. bench/lib.sh
require_built zelor-cli
bin=$(realpath -m "$bin")
n=${1:-1000000}
work=${TMPDIR:-/tmp}/zelor-bench-postgres
mkdir -p "$work"
server=$work/server
bash tests/postgres/pg-server.sh stop "$server" 2>/dev/null || true
admin=$(bash tests/postgres/pg-server.sh start "$server")
trap 'bash tests/postgres/pg-server.sh stop "$server"' EXIT
base=${admin%/postgres}
schema=$root/platform/datasource/zelor-schema-postgres.sql
for d in demo jet copy; do
    psql -X -q -d "$admin" -c "create database $d"
    psql -X -q -d "$base/$d" -v ON_ERROR_STOP=1 -f "$schema" >/dev/null
done
db=$work/$n/zelor.sqlite
[ -f "$db" ] || "$bin/zelor-cli" demo --out "$work/$n" --records "$n" >/dev/null
"$bin/zelor-cli" import --from "$db" --to "$base/demo" >/dev/null
psql -X -q -d "$base/demo" -c "vacuum analyze" >/dev/null
uri=$base/demo
report="$bin/zelor-cli report --from 01.01.1900 --to 31.12.2100 --db"
# The first report applies the start-up corrections; later ones find nothing to change.
$report "$db" >/dev/null
$report "$uri" >/dev/null
# ZELOR_BENCH_PARTS picks parts (default: report export import memory).
want() { [[ " ${ZELOR_BENCH_PARTS:-report export import memory} " == *" $1 "* ]]; }
line() { echo "$1: ratio $(awk "BEGIN{printf \"%.2f\", $3/$2}") (server $3 s, file $2 s)"; }

if want report; then
hyperfine --warmup 1 --runs 5 --export-json "$work/report.json" \
    -n file "$report '$db' > /dev/null" -n server "$report '$uri' > /dev/null"
line "report $n" "$(mean_of "$work/report.json" file)" "$(mean_of "$work/report.json" server)"
fi

for s in file server; do mkdir -p "$work/plot_d_$s" && cp "$work/$n/plot_d/"* "$work/plot_d_$s/"; done
if want export; then
hyperfine --warmup 1 --runs 3 --export-json "$work/export.json" \
    -n file "$bin/zelor-cli export --db '$db' --plot-d '$work/plot_d_file' > /dev/null" \
    -n server "$bin/zelor-cli export --db '$uri' --plot-d '$work/plot_d_server' > /dev/null"
line "export $n" "$(mean_of "$work/export.json" file)" "$(mean_of "$work/export.json" server)"
fi

if want import; then
jet=${ZELOR_JET:-$root/../shared/fixtures/medbase-300k.mdb}
csv=$work/medbase-300k.csv
mdb-export -D '%Y-%m-%d' -T '%Y-%m-%d %H:%M:%S' -b strip "$jet" medbase >"$csv"
header=$(head -1 "$csv")
hyperfine --runs 3 --export-json "$work/import.json" \
    --prepare "psql -X -q -d '$base/jet' -c 'truncate medbase, \"ОКАТО\", \"СправУчр\"'; psql -X -q -d '$base/copy' -c 'truncate medbase'" \
    -n "psql copy" "psql -X -q -d '$base/copy' -c \"\\copy medbase($header) from '$csv' csv header\"" \
    -n "zelor-cli import" "$bin/zelor-cli import --from '$jet' --to '$base/jet' > /dev/null"
line "import medbase-300k" "$(mean_of "$work/import.json" 'psql copy')" "$(mean_of "$work/import.json" 'zelor-cli import')"
fi

size=$(stat -c %s "$db")
if want memory; then
for what in report export; do
    for s in file server; do
        src=$db; [ $s = server ] && src=$uri
        if [ $what = report ]; then cmd="$report $src"; else cmd="$bin/zelor-cli export --db $src --plot-d $work/plot_d_$s"; fi
        peak=$( { /usr/bin/time -f %M $cmd >/dev/null; } 2>&1 | tail -1)
        echo "$what $n from $s: peak memory ${peak} KiB; $(awk "BEGIN{printf \"%.2f\", $peak*1024/$size}")x the file's size"
    done
done
fi
