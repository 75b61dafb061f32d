#!/bin/sh
# Runs each fuzz target for SECONDS (default 60) with libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer, starting from its checked-in corpus, and prints
# the executions and any finding. Needs clang (tools/deps.sh test installs it).
set -eu
cd "$(dirname "$0")/.."
SECONDS_EACH=${1:-60}
if ! command -v clang++ >/dev/null 2>&1; then
    echo "fuzz: clang++ is not installed, no fuzzing (tools/deps.sh test installs it)"
    exit 0
fi
SAN="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -g -O1"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_BENCHMARKS=OFF -DFUZZING=ON \
    -DCMAKE_C_FLAGS="$SAN" -DCMAKE_CXX_FLAGS="$SAN" >/dev/null
TARGETS="readline datafile startcell gridmule_cmdline pulsewalk_cmdline vxi11_reply simdevice_request scpi"
for t in $TARGETS; do
    cmake --build build-fuzz -j "$(nproc)" --target "fuzz_$t" >/dev/null
done
status=0
for t in $TARGETS; do
    work=build-fuzz/corpus/$t
    mkdir -p "$work"
    log=build-fuzz/fuzz_$t.log
    if build-fuzz/tests/fuzz/fuzz_$t -max_total_time="$SECONDS_EACH" -print_final_stats=1 \
        -artifact_prefix=build-fuzz/crash_"$t"_ "$work" "tests/fuzz/corpus/$t" >"$log" 2>&1; then
        echo "fuzz_$t: $(grep -m1 'stat::number_of_executed_units' "$log" | awk '{print $2}') executions, no finding"
    else
        echo "fuzz_$t: FINDING, see $log and build-fuzz/crash_${t}_*"
        status=1
    fi
done
exit $status
