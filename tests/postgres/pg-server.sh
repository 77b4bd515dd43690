#!/usr/bin/env bash
# Starts or stops a throw-away PostgreSQL 15 server for the tests.
#   pg-server.sh start DIR   -> a server in DIR on a free loopback port; prints its URI
#                               and writes it to DIR/uri
#   pg-server.sh stop DIR
# The server runs as an unprivileged user (the server refuses root), listens on
# 127.0.0.1 only, and trusts local connections: it holds test data only.
set -euo pipefail
action=${1:?start or stop}
dir=${2:?folder}
bindir=$(ls -d /usr/lib/postgresql/15/bin 2>/dev/null || true)
if [[ -z $bindir || ! -x $bindir/initdb ]]; then
    echo "PostgreSQL 15 is not installed (package postgresql-15; scripts/setup-debian.sh installs it)" >&2
    exit 1
fi
as_user=()
if [[ $(id -u) == 0 ]]; then
    as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
fi
case $action in
start)
    mkdir -p "$dir"
    if [[ $(id -u) == 0 ]]; then chown nobody:nogroup "$dir"; fi
    chmod 700 "$dir"
    locale=C.UTF-8
    if locale -a 2>/dev/null | grep -qi '^ru_RU.utf8$'; then locale=ru_RU.UTF-8; fi
    "${as_user[@]}" "$bindir/initdb" -D "$dir/data" -A trust -U zelor_admin -E UTF8 \
        --locale="$locale" >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
    for attempt in $(seq 1 20); do
        port=$((20000 + RANDOM % 20000))
        if (echo >/dev/tcp/127.0.0.1/$port) 2>/dev/null; then continue; fi
        if "${as_user[@]}" "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 30 \
            -o "-p $port -k $dir -c listen_addresses=127.0.0.1 -c fsync=off" start >/dev/null; then
            uri="postgresql://zelor_admin@127.0.0.1:$port/postgres"
            echo "$uri" >"$dir/uri"
            echo "$uri"
            exit 0
        fi
    done
    cat "$dir/server.log" >&2 || true
    echo "could not start PostgreSQL in $dir" >&2
    exit 1
    ;;
stop)
    if [[ -d $dir/data ]]; then
        "${as_user[@]}" "$bindir/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
    fi
    rm -rf "$dir"
    ;;
*)
    echo "usage: pg-server.sh start|stop DIR" >&2
    exit 2
    ;;
esac
