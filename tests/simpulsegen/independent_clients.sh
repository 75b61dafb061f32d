#!/bin/sh
# Checks the simulated pulse generator with clients that share none of our code.
#   independent_clients.sh pyvisa|lxi|lxi-raw SIMPULSEGEN SCRIPT_DIR
set -u
client=$1 sim=$2 here=$3
dir=$(mktemp -d)
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null; rm -rf "$dir"' EXIT

# lxi-tools finds instruments only through a portmapper on port 111.
pmport=0
[ "$client" = lxi ] && pmport=111
"$sim" --port-file "$dir/ports" --log "$dir/log" --portmap-port $pmport --scpi-port 0 2>"$dir/err" &
pid=$!
i=0
while [ ! -f "$dir/ports" ]; do
    if ! kill -0 $pid 2>/dev/null; then
        [ "$client" = lxi ] && { echo "port 111 is not ours to bind: skipped"; cat "$dir/err"; exit 77; }
        echo "simulator failed"; exit 1
    fi
    i=$((i + 1)); [ $i -gt 500 ] && { echo "simulator not ready"; exit 1; }
    sleep 0.01
done

case $client in
pyvisa)
    out=$(timeout 20 /usr/bin/python3 "$here/pyvisa_client.py" "$(sed -n 2p "$dir/ports")" "$(sed -n 3p "$dir/ports")") ||
        { echo "pyvisa failed: $out"; exit 1; }
    expected_out="Tallyfold,SimPulseGen,0,1.0
chunk sizes failed: []
Tallyfold,SimPulseGen,0,1.0
1.000000E-09
0,\"No error\"
-222,\"Data out of range\"
0
16
0
1.000000E-09 Tallyfold,SimPulseGen,0,1.0
refused while locked: ['write False', 'clear True']
2.000000E-09
Tallyfold,SimPulseGen,0,1.0;1"
    expected_log="30 SOURce2:PULSe:DELay 1.000000ns
5 *IDN?
$(for i in $(seq 64); do echo "5 *IDN?"; done)
6  *idn?
20 SOURce2:PULSe:DELay?
13 SYSTem:ERRor?
23 SOURce1:PULSe:DELay 1e9
9 SYST:ERR?
5 *OPC?
5 *IDN?
20 SOURce2:PULSe:DELay?
23 SOURce1:PULSe:DELay 2ns
21 SOURce1:PULSe:DELay?

12 *IDN?;*OPC?" ;;
lxi-raw)
    raw=$(sed -n 3p "$dir/ports")
    out=$(timeout 20 lxi scpi -r -a 127.0.0.1 -p "$raw" "SOURce1:PULSe:DELay 3ns;DELay?" &&
          timeout 20 lxi scpi -r -a 127.0.0.1 -p "$raw" "SYSTem:ERRor?") || { echo "lxi failed: $out"; exit 1; }
    expected_out="3.000000E-09
0,\"No error\""
    expected_log="31 SOURce1:PULSe:DELay 3ns;DELay?

14 SYSTem:ERRor?" ;;
lxi)
    out=$(timeout 20 lxi scpi -a 127.0.0.1 "*IDN?" && timeout 20 lxi scpi -a 127.0.0.1 "SYSTem:ERRor?") ||
        { echo "lxi failed: $out"; exit 1; }
    expected_out="Tallyfold,SimPulseGen,0,1.0
0,\"No error\""
    expected_log="5 *IDN?
13 SYSTem:ERRor?" ;;
esac
[ "$out" = "$expected_out" ] || { echo "unexpected answer: $out"; exit 1; }
log=$(cat "$dir/log")
[ "$log" = "$expected_log" ] || { echo "unexpected log: $log"; exit 1; }
echo "$client: ok"
