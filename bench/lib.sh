# Shared by the benchmark scripts: one line per result, so that runs compare at a glance.

# mean_of JSON NAME: the mean time in seconds of the command named NAME in hyperfine's JSON.
mean_of() {
    jq -r --arg n "$2" '.results[] | select(.command == $n) | .mean' "$1"
}

# ratio_line JSON NAME PEER: "NAME: 0.27× PEER (1.760 s / 6.510 s)".
ratio_line() {
    local a b
    a=$(mean_of "$1" "$2")
    b=$(mean_of "$1" "$3")
    awk -v n="$2" -v p="$3" -v a="$a" -v b="$b" \
        'BEGIN { printf "%s: %.2f× %s (%.3f s / %.3f s)\n", n, a / b, p, a, b }'
}

# peak_line NAME FILE COMMAND...: runs COMMAND under /usr/bin/time and prints
# "NAME: peak memory 98.1 MiB = 0.31× FILE's size (314.2 MiB)".
peak_line() {
    local name=$1 file=$2 peak size
    shift 2
    peak=$( (/usr/bin/time -f %M "$@" >/dev/null) 2>&1 | tail -1)
    size=$(stat -c %s "$file")
    awk -v n="$name" -v k="$peak" -v s="$size" -v f="$(basename "$file")" \
        'BEGIN { printf "%s: peak memory %.1f MiB = %.2f× %s (%.1f MiB)\n", n, k / 1024,
                 k * 1024 / s, f, s / 1048576 }'
}

# require_built TARGET...: sets build (ZELOR_BUILD, default build/release, configured with the
# release preset when it is the default) and bin, and builds the targets missing there.
require_built() {
    build=${ZELOR_BUILD:-build/release}
    bin=$build/bin
    local target
    for target in "$@"; do
        if [ ! -x "$bin/$target" ]; then
            if [ -z "${ZELOR_BUILD:-}" ]; then cmake --preset release >/dev/null; fi
            cmake --build "$build" --target "$@" >/dev/null
            return
        fi
    done
}

# peak_kib COMMAND-TEXT: the peak memory in KiB of a command given as one text.
peak_kib() {
    { eval "/usr/bin/time -f %M $1" >/dev/null; } 2>&1 | tail -1
}

# bench_db WORK N: sets db to ZELOR_BENCH_DB, or to the demo database of N records in WORK/N,
# made there when missing.
bench_db() {
    db=${ZELOR_BENCH_DB:-$1/$2/zelor.sqlite}
    [ -f "$db" ] || "$bin/zelor-cli" demo --out "$1/$2" --records "$2"
}

# class_peer PERIOD: sets class to the workbook class report of PERIOD over db, the peer the
# other reports are timed against, and runs it once: the first run applies the start-up
# corrections, so that the timed runs find nothing to change.
class_peer() {
    class="$bin/zelor-cli report --variant workbook $1 --db '$db'"
    eval "$class" >/dev/null
}
