#!/usr/bin/env bash
# Builds the fuzz targets (preset fuzz: clang, libFuzzer, ASan+UBSan) and runs each one, or
# those named, for a given time. Prints one line per target: executions, time, findings.
#   tests/fuzz/run.sh [-t SECONDS] [-j WORKERS] [TARGET...]
# The growing corpus stays in build/fuzz/fuzz/corpus/<target>/ between runs; what crashes,
# leaks, hangs or runs out of memory lands in build/fuzz/fuzz/artifacts/<target>/. Copy a
# finding, once fixed, into tests/fuzz/regressions/<target>/ so the normal test run replays it.
set -euo pipefail
usage() { echo "usage: $0 [-t SECONDS] [-j WORKERS] [TARGET...]" >&2; }
seconds=60
workers=1
while getopts "t:j:h" opt; do
    case $opt in
    t) seconds=$OPTARG ;;
    j) workers=$OPTARG ;;
    h) usage; exit 0 ;;
    *) usage; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
command -v clang++ >/dev/null || { echo "$0: clang++ is missing (scripts/setup-debian.sh)" >&2; exit 2; }
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j8 >/dev/null
build=$root/build/fuzz
targets=("$@")
if ((${#targets[@]} == 0)); then
    for exe in "$build"/bin/fuzz_*; do targets+=("${exe##*/fuzz_}"); done
fi
found=0
for t in "${targets[@]}"; do
    exe=$build/bin/fuzz_$t
    [[ -x $exe ]] || { echo "$0: no fuzz target $t" >&2; exit 2; }
    corpus=$build/fuzz/corpus/$t
    artifacts=$build/fuzz/artifacts/$t
    log=$build/fuzz/logs/$t.log
    mkdir -p "$corpus" "$artifacts" "${log%/*}"
    if [[ -z $(ls -A "$corpus") ]]; then
        while IFS= read -r seed; do
            [[ -n $seed ]] || continue
            if [[ -d $seed ]]; then cp -r "$seed"/. "$corpus"/; else cp "$seed" "$corpus"/; fi
        done <"$build/fuzz/$t.seeds"
    fi
    # A target's words, when it has a dictionary, help the mutations past its syntax.
    dict=()
    [[ -f $root/tests/fuzz/dictionaries/$t.dict ]] && dict=(-dict="$root/tests/fuzz/dictionaries/$t.dict")
    before=$(ls "$artifacts" | wc -l)
    start=$(date +%s)
    # Fork mode keeps going after a finding and spreads the work over the workers. The
    # libraries' own chatter on stdout is of no interest here.
    "$exe" "${dict[@]}" -fork="$workers" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
        -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024 \
        -artifact_prefix="$artifacts/" "$corpus" "$root/tests/fuzz/regressions/$t" \
        >/dev/null 2>"$log" || true
    elapsed=$(($(date +%s) - start))
    execs=$(grep -o '^#[0-9]*' "$log" | tail -1 | tr -d '#')
    new=$(($(ls "$artifacts" | wc -l) - before))
    found=$((found + new))
    echo "$t: ${execs:-0} executions in ${elapsed} s on $workers workers, $new new findings" \
         "(log $log, findings in $artifacts)"
done
((found == 0))
