#!/usr/bin/env bash
# Installs what building, running and testing zelor needs on Debian 12 (run as root).
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
packages=(
    cmake ninja-build g++ pkg-config lld
    qt6-base-dev qt6-base-dev-tools libgl-dev libqt6sql6-sqlite qt6-qpa-plugins
    qt6-svg-dev  # charts saved as SVG
    librsvg2-bin  # tst_reporting_charts: the SVG read back by another program
    libsqlite3-dev sqlite3 libglib2.0-dev
    libxxhash-dev  # the SQLite check's verdicts are kept by a hash of the file's content
    mdbtools mdbtools-dev libshp-dev libxlsxwriter-dev
    libzip-dev zipcmp zipmerge ziptool libpugixml-dev
    libboost-dev  # Boost.Math: the quantiles of the rates' intervals and the charts' limits
    fonts-dejavu-core fonts-liberation
    poppler-utils xvfb xauth locales imagemagick
    python3  # tst_dbase_tables_python: the generated tables read with the standard library
    libreoffice-calc  # tst_spreadsheet_workbook_libreoffice: conversion and recalculated totals
    postgresql-15 libpq-dev
    qt6-translations-l10n
    clang libclang-rt-14-dev  # the fuzz targets: tests/fuzz/run.sh
    python3-markdown librsvg2-bin help2man  # the guide's page, the icon's pictures, the manual pages
    dpkg-dev fakeroot file lintian appstream desktop-file-utils  # the package and its checks
    hyperfine jq time  # bench/: the timings against a peer, peak memory (/usr/bin/time)
)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# The tests and the program's texts need a Russian locale; enable it without reinstalling locales.
if ! locale -a 2>/dev/null | grep -qi '^ru_RU.utf8$'; then
    sed -i 's/^# *ru_RU.UTF-8 UTF-8/ru_RU.UTF-8 UTF-8/' /etc/locale.gen
    grep -q '^ru_RU.UTF-8 UTF-8' /etc/locale.gen || echo 'ru_RU.UTF-8 UTF-8' >> /etc/locale.gen
    locale-gen >/dev/null
fi
