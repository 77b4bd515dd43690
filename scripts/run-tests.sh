#!/usr/bin/env bash
# Installs, builds with the sanitizers and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-debian.sh
cmake --preset dev-asan
cmake --build --preset dev-asan -j "$(nproc)"
ctest --preset dev-asan -j "$(nproc)"
