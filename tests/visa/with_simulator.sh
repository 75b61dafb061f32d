#!/bin/sh
# Runs a command with the simulated pulse generator's core-channel port as its
# last argument, the simulator ended afterwards.
#   with_simulator.sh SIMPULSEGEN COMMAND [ARGUMENT...]
set -u
sim=$1
shift
dir=$(mktemp -d)
"$sim" --port-file "$dir/ports" 2>"$dir/err" &
pid=$!
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null; rm -rf "$dir"' EXIT
i=0
while [ ! -s "$dir/ports" ]; do
    kill -0 $pid 2>/dev/null || { echo "simulator failed:"; cat "$dir/err"; exit 1; }
    i=$((i + 1)); [ $i -gt 500 ] && { echo "simulator not ready"; exit 1; }
    sleep 0.01
done
"$@" "$(sed -n 1p "$dir/ports")"
