#!/usr/bin/env bash
# Installs, builds with the sanitizers and runs every test; then builds the program without
# its windows (preset nogui: Qt Widgets and PrintSupport hidden from CMake) and runs the
# tests that remain, among them the check that nothing there links the widget modules.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-debian.sh
jobs=$(nproc)
cmake --preset dev-asan
cmake --build --preset dev-asan -j "$jobs"
ctest --preset dev-asan -j "$jobs"
cmake --preset nogui
cmake --build --preset nogui -j "$jobs"
ctest --preset nogui -j "$jobs"
