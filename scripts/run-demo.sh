#!/usr/bin/env bash
# Installs, builds, prepares a demo workspace in ./demo and starts the program in it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-debian.sh
cmake --preset release
cmake --build --preset release -j "$(nproc)"
bin=$PWD/build/release/bin
[ -e demo/zelor.sqlite ] || "$bin/zelor-cli" demo --out demo
cd demo
exec env ZELOR_DB=zelor.sqlite "$bin/zelor"
