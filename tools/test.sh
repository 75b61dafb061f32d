#!/bin/sh
# Installs what is missing, then builds and runs every test: plain, with
# AddressSanitizer + UndefinedBehaviorSanitizer, and the tests where threads
# meet (worker, dialog) with ThreadSanitizer. Safe to run again.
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

cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Tsan -DBUILD_BENCHMARKS=OFF
cmake --build build-tsan -j "$JOBS" --target worker_tests dialog_tests
TSAN_OPTIONS="halt_on_error=1 suppressions=$(pwd)/tests/dialog/tsan-qt.supp" \
    ctest --test-dir build-tsan --output-on-failure -j "$JOBS" -R '^(Worker|ScanParts|Presenter|RunSteps|ReadAhead|dialog_tests$)'
