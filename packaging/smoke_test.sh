#!/bin/sh
# Builds the .debs, unpacks them into a scratch root and runs each installed program once; the
# library's examples are built against the library's two packages alone, and against the library
# installed into a prefix of the user's choice.
#   smoke_test.sh BUILD_DIR [COMPILER FLAGS for a program built against the package]
set -eu
build=$1
extra=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
root=$(mktemp -d)
trap 'kill $sim 2>/dev/null; rm -rf "$root"' EXIT
sim=""
cd "$build"
cpack -G DEB -B "$root/pkg" >/dev/null
deb=$(ls "$root"/pkg/tallyfold_*.deb)
lib=$(ls "$root"/pkg/libtallyfold-visa1_*.deb)
dev=$(ls "$root"/pkg/libtallyfold-visa-dev_*.deb)
for d in "$deb" "$lib" "$dev"; do [ -f "$d" ] || { echo "missing package $d"; exit 1; }; done
dpkg-deb -f "$deb" Depends | grep -q libreoffice || { echo "no office dependency"; exit 1; }
dpkg-deb -f "$deb" Depends | grep -q "libtallyfold-visa1 (= " || { echo "the programs do not depend on the library"; exit 1; }
for d in "$lib" "$dev"; do
    if dpkg-deb -f "$d" Depends | grep -Eqi "qt|libreoffice|ure"; then echo "$d depends on Qt or the office"; exit 1; fi
done
for d in "$deb" "$lib" "$dev"; do dpkg-deb -x "$d" "$root/fs"; done
dpkg-deb -x "$lib" "$root/libfs"
dpkg-deb -x "$dev" "$root/libfs"
# A manual page for every call the header declares, and one for the resource names.
for call in $(grep -o '^ViStatus vi[A-Za-z]*' "$root/libfs/usr/include/tallyfold-visa/visa.h" | cut -d' ' -f2); do
    [ -f "$root/libfs/usr/share/man/man3/$call.3.gz" ] || { echo "no manual page for $call"; exit 1; }
done
[ -f "$root/libfs/usr/share/man/man7/tallyfold-visa-resources.7.gz" ] || { echo "no manual page for the resource names"; exit 1; }
usr=$root/fs/usr
for f in bin/Gridmule bin/Pulsewalk bin/simpulsegen bin/simacq share/applications/gridmule.desktop \
         share/man/man1/Gridmule.1.gz share/man/man1/Pulsewalk.1.gz include/tallyfold-visa/visa.h \
         lib/pkgconfig/tallyfold-visa.pc; do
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

# The library's example (visa/README.md), built as a library user would, against the package's header and
# pkg-config file, reads the simulated instrument's identity.
sed -n '/^<!-- idn.cpp -->$/,/^```$/p' "$here/../visa/README.md" | sed '1,2d;$d' > "$root/idn.cpp"
[ -s "$root/idn.cpp" ] || { echo "no example in visa/README.md"; exit 1; }
# Unpacked anywhere, the pkg-config file finds the header and library beside it.
flags=$(PKG_CONFIG_PATH=$root/libfs/usr/lib/pkgconfig pkg-config --cflags --libs tallyfold-visa)
# shellcheck disable=SC2086
c++ -std=c++17 -Wall $extra -o "$root/idn" "$root/idn.cpp" $flags || { echo "the example does not build"; exit 1; }
out=$(LD_LIBRARY_PATH=$root/libfs/usr/lib VISA_VXI11_PORT=$(head -1 "$root/ports") "$root/idn" TCPIP0::127.0.0.1::inst0::INSTR)
[ "$out" = "Tallyfold,SimPulseGen,0,1.0" ] || { echo "the example read: $out"; exit 1; }
# The library's C examples, built as C against the library's packages alone.
for example in queryloop statusbyte; do
    # shellcheck disable=SC2086
    cc -std=c99 -Wall -Wextra $extra -o "$root/$example" "$here/../visa/examples/$example.c" $flags ||
        { echo "the example $example does not build"; exit 1; }
done
export VISA_VXI11_PORT=$(head -1 "$root/ports")
out=$(LD_LIBRARY_PATH=$root/libfs/usr/lib "$root/queryloop" TCPIP0::127.0.0.1::inst0::INSTR "*OPC?" 3)
[ "$out" = "$(printf '0 1\n1 1\n2 1')" ] || { echo "queryloop read: $out"; exit 1; }
out=$(LD_LIBRARY_PATH=$root/libfs/usr/lib "$root/statusbyte" TCPIP0::127.0.0.1::inst0::INSTR)
[ "$out" = "before 0x00, answer waiting 0x10, after 0x00" ] || { echo "statusbyte read: $out"; exit 1; }
# Installed from the build into a prefix of the user's choice, the same holds.
for component in visa visa_dev; do cmake --install . --prefix "$root/prefix" --component $component >/dev/null; done
pflags=$(PKG_CONFIG_PATH=$root/prefix/lib/pkgconfig pkg-config --cflags --libs tallyfold-visa)
# shellcheck disable=SC2086
cc -std=c99 -Wall -Wextra $extra -o "$root/queryloop-prefix" "$here/../visa/examples/queryloop.c" $pflags ||
    { echo "the example does not build against the prefix"; exit 1; }
out=$(LD_LIBRARY_PATH=$root/prefix/lib "$root/queryloop-prefix" TCPIP0::127.0.0.1::inst0 "*OPC?" 1)
[ "$out" = "0 1" ] || { echo "queryloop from the prefix read: $out"; exit 1; }
# Each manual page's include line builds, in the prefix install, a program that calls the page's function: one
# program for each include line the pages have, calling every function of those pages.
pages=""
for page in "$here"/../visa/man/*.3; do
    call=$(basename "$page" .3)
    # A page that is another's (".so man3/viPrintf.3") has that page's include line.
    source=$(sed -n 's|^\.so man3/\(.*\)$|\1|p' "$page")
    [ -z "$source" ] || page=$(dirname "$page")/$source
    include=$(sed -n 's/^\.B \(#include .*\)$/\1/p' "$page" | sed 's/\\-/-/g')
    [ -n "$include" ] || { echo "$call: its manual page has no include line"; exit 1; }
    pages="$pages$include|$call
"
done
echo "$pages" | cut -d'|' -f1 | sort -u | while read -r include; do
    [ -n "$include" ] || continue
    { echo "$include"; echo "#include <stdio.h>"; echo "int main(void) {";
      echo "$pages" | grep -F "$include|" | cut -d'|' -f2 | sed 's/.*/    printf("%p\\n", (void*)\&&);/';
      echo "    return 0; }"; } > "$root/pages.c"
    # shellcheck disable=SC2086
    cc -std=c99 $extra -o "$root/pages" "$root/pages.c" $pflags && LD_LIBRARY_PATH=$root/prefix/lib "$root/pages" >/dev/null ||
        { echo "a program with the manual pages' '$include' does not build or run against the prefix"; exit 1; }
done
unset VISA_VXI11_PORT

"$usr/bin/simacq" --run "$root/acq" --files-per-step 2 --steps 1 --live --file-ms 0
[ -f "$root/acq.2.prn" ] || { echo "simacq wrote nothing"; exit 1; }

mkdir -m 700 "$root/xdg"
QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$root/xdg "$usr/bin/Gridmule" & gm=$!
sleep 2
kill -TERM $gm
wait $gm || { echo "Gridmule did not close cleanly"; exit 1; }
echo "package smoke test: ok"
