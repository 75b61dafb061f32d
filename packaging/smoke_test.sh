#!/bin/sh
# Builds the .deb, unpacks it into a scratch root and runs each installed program once.
#   smoke_test.sh BUILD_DIR
set -eu
build=$1
root=$(mktemp -d)
trap 'kill $sim 2>/dev/null; rm -rf "$root"' EXIT
sim=""
cd "$build"
cpack -G DEB -B "$root/pkg" >/dev/null
deb=$(ls "$root"/pkg/*.deb)
dpkg-deb -f "$deb" Depends | grep -q libreoffice || { echo "no office dependency"; exit 1; }
dpkg-deb -x "$deb" "$root/fs"
usr=$root/fs/usr
for f in bin/Gridmule bin/Pulsewalk bin/simpulsegen bin/simacq share/applications/gridmule.desktop \
         share/man/man1/Gridmule.1.gz share/man/man1/Pulsewalk.1.gz; do
    [ -e "$usr/$f" ] || { echo "missing $f"; exit 1; }
done
export LD_LIBRARY_PATH=$usr/lib

out=$("$usr/bin/Pulsewalk" || true)
echo "$out" | grep -q "USE Pulsewalk" || { echo "Pulsewalk: $out"; exit 1; }

"$usr/bin/simpulsegen" --port-file "$root/ports" & sim=$!
i=0; while [ ! -f "$root/ports" ]; do i=$((i+1)); [ $i -gt 500 ] && { echo "simpulsegen not ready"; exit 1; }; sleep 0.01; done
: > "$root/run.10.prn"
out=$(VISA_VXI11_PORT=$(head -1 "$root/ports") PULSEWALK_ADDRESS=127.0.0.1 "$usr/bin/Pulsewalk" "-f=$root/run" -n=10 &
      pw=$!; sleep 1; kill -INT $pw; wait $pw)
echo "$out" | grep -q "Closed" || { echo "Pulsewalk scan: $out"; exit 1; }

"$usr/bin/simacq" --run "$root/acq" --files-per-step 2 --steps 1 --live --file-ms 0
[ -f "$root/acq.2.prn" ] || { echo "simacq wrote nothing"; exit 1; }

mkdir -m 700 "$root/xdg"
QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$root/xdg "$usr/bin/Gridmule" & gm=$!
sleep 2
kill -TERM $gm
wait $gm || { echo "Gridmule did not close cleanly"; exit 1; }
echo "package smoke test: ok"
