#!/bin/sh
# Installs what is missing, then builds and runs every test: plain and with
# AddressSanitizer + UndefinedBehaviorSanitizer. Safe to run again.
set -eu
cd "$(dirname "$0")/.."
tools/deps.sh test
JOBS=$(nproc)

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$JOBS"
ctest --test-dir build --output-on-failure -j "$JOBS"

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Asan -DBUILD_BENCHMARKS=OFF
cmake --build build-asan -j "$JOBS"
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build-asan --output-on-failure -j "$JOBS"
