#!/usr/bin/env bash
# Fails when anything in the build directory $1 links Qt Widgets or PrintSupport.
set -euo pipefail
build=$1
pattern='libQt6(Widgets|PrintSupport)|Qt6::(Widgets|PrintSupport)'
status=0
if grep -E -q "$pattern" "$build/build.ninja"; then
    echo "build.ninja links the widget modules:"
    grep -E -o "[^ ]*($pattern)[^ ]*" "$build/build.ninja" | sort -u | head
    status=1
fi
checked=0
for f in "$build"/bin/*; do
    [ -f "$f" ] && [ -x "$f" ] || continue
    head -c 4 "$f" | grep -q $'\x7fELF' || continue
    checked=$((checked + 1))
    if readelf -d "$f" | grep -E 'NEEDED' | grep -E -q 'libQt6(Widgets|PrintSupport)'; then
        echo "$f needs Qt Widgets or PrintSupport"
        status=1
    fi
done
# zelor-cli and the tests must have been looked at, or the check proves nothing.
[ -x "$build/bin/zelor-cli" ] || { echo "no zelor-cli in $build/bin"; status=1; }
((checked >= 10)) || { echo "only $checked executables in $build/bin"; status=1; }
((status)) || echo "$checked executables, none linking Qt Widgets or PrintSupport"
exit $status
