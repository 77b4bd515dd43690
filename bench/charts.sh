#!/usr/bin/env bash
# The charts' costs on a demo database, each against its peer in one hyperfine run:
# - "Смертность по месяцам" (zelor-cli monthly) against the class report of the same
#   selection (zelor-cli report --variant workbook), the demo's three years (2024 to 2026,
#   every record), both walking and counting every death once; the bar is 1.2. Also the
#   year 2026 alone, for which the monthly report walks the five years before as well
#   (the demo's 2024 and 2025), counting them only by day: three years walked against the
#   class report's one, shown and not held to the bar.
# - the quality report by institution with its funnel drawn (--funnel FILE.png) against the
#   same report without it, over the same three years: the bar is 1.1 (the quality
#   report's time plus 10 %).
# Prints the ratios of the mean times. Usage: bench/charts.sh [RECORDS] (default 1000000).
# ZELOR_BUILD names the build folder (default build/release); ZELOR_BENCH_DB an existing
# database to use instead of the demo.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
require_built zelor-cli
# The runs below start in the work folder.
bin=$(realpath -m "$bin")
n=${1:-1000000}
work=${TMPDIR:-/tmp}/zelor-bench-charts
mkdir -p "$work/$n"
bench_db "$work" "$n" >/dev/null
cp "$bin/quality.frf" "$bin/monthly.frf" "$work/$n/"
cd "$work/$n"
span="--from 01.01.2024 --to 31.12.2026"
year="--from 01.01.2026 --to 31.12.2026"
out="$work/$n/out"
mkdir -p "$out"
monthly="$bin/zelor-cli monthly $span --db '$db' --json '$out/monthly.json'"
classYear="$bin/zelor-cli report --variant workbook $year --db '$db'"
monthlyYear="$bin/zelor-cli monthly $year --db '$db' --json '$out/monthly-year.json'"
quality="$bin/zelor-cli quality --by institution $span --db '$db' --json '$out/quality.json'"
funnel="$quality --funnel '$work/$n/funnel.png'"
class_peer "$span"
hyperfine --warmup 1 --runs 7 --export-json "$work/monthly-$n.json" \
    -n "class report" "$class > /dev/null" -n "monthly report" "$monthly" \
    -n "class report 2026" "$classYear > /dev/null" -n "monthly report 2026" "$monthlyYear"
hyperfine --warmup 1 --runs 7 --export-json "$work/funnel-$n.json" \
    -n "quality report" "$quality" -n "quality report with its funnel" "$funnel"
echo "$n records:"
echo "  $(ratio_line "$work/monthly-$n.json" "monthly report" "class report") (bar 1.2)"
echo "  $(ratio_line "$work/monthly-$n.json" "monthly report 2026" "class report 2026")" \
    "(with its five years before)"
echo "  $(ratio_line "$work/funnel-$n.json" "quality report with its funnel" "quality report")" \
    "(bar 1.1)"
