#!/bin/sh
# The main job: a full dry run of both programs on one run, on 127.0.0.1 only.
# Installs what is missing, builds, starts the simulated pulse generator, a
# private headless LibreOffice, Pulsewalk, the simulated acquisition and
# Gridmule (-r), waits until the conversion is complete, ends Gridmule as a user would,
# keeps a copy of the workbook and prints a summary of the histograms.
set -eu
cd "$(dirname "$0")/.."
ROOT=$(pwd)
STEPS=${DRYRUN_STEPS:-20}
FILES=10
# A file every FILE_MS, whatever the other programs do; a lab's acquisition takes a few per second.
FILE_MS=${DRYRUN_FILE_MS:-200}

tools/deps.sh run
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target gridmule pulsewalk simpulsegen simacq workbookhelper >/dev/null

B=$ROOT/build
W=$(mktemp -d "${TMPDIR:-/tmp}/tallyfold-dryrun-XXXXXX")
PIPE=tallyfold_dryrun_$$
OUT=$ROOT/dryrun-out
mkdir -p "$OUT"
PIDS=""
cleanup() {
    for p in $PIDS; do kill -9 "$p" 2>/dev/null || true; done
    # The office runs in a process group of its own.
    [ -n "${OFFICE:-}" ] && kill -9 -- "-$OFFICE" 2>/dev/null || true
    pkill -9 -f -- "$W/profile" 2>/dev/null || true
    rm -rf "$W"
}
trap cleanup EXIT INT TERM

echo "dry run in $W"
"$B/simpulsegen/simpulsegen" --port-file "$W/ports" --log "$W/pulser.log" &
PIDS="$PIDS $!"
i=0; while [ ! -f "$W/ports" ]; do i=$((i+1)); [ $i -gt 500 ] && { echo "simulator did not start"; exit 1; }; sleep 0.01; done

setsid /usr/lib/libreoffice/program/soffice --headless --norestore --nologo --nodefault \
    "--accept=pipe,name=$PIPE;urp;" "-env:UserInstallation=file://$W/profile" </dev/null >/dev/null 2>&1 &
OFFICE=$!
"$B/dryrun/workbookhelper" create "$PIPE" "$W/run.xls" Data

export TALLYFOLD_OFFICE_PIPE=$PIPE TALLYFOLD_OFFICE_PROFILE=$W/profile
[ -z "${DISPLAY:-}" ] && export QT_QPA_PLATFORM=offscreen
XDG_RUNTIME_DIR=$W/xdg; export XDG_RUNTIME_DIR; mkdir -m 700 "$XDG_RUNTIME_DIR"

rm -f "$OUT/pulsewalk.log" "$OUT/gridmule.log"
VISA_VXI11_PORT=$(head -1 "$W/ports") PULSEWALK_ADDRESS=127.0.0.1 TALLYFOLD_LOG=$OUT/pulsewalk.log \
    "$B/scanner/Pulsewalk" "-f=$W/run" "-n=$FILES" -d=0 -s=0.1 "-k=$STEPS" >"$W/pulsewalk.out" &
PULSEWALK=$!; PIDS="$PIDS $PULSEWALK"
"$B/dryrun/simacq" --run "$W/run" --files-per-step $FILES --steps "$STEPS" --file-ms "$FILE_MS" --log "$W/acquisition.log" &
PIDS="$PIDS $!"
TALLYFOLD_HISTOGRAM_IMAGE=$OUT/histograms.png TALLYFOLD_FIGURES_IMAGE=$OUT/figures.png \
TALLYFOLD_CHARACTERISATION=$OUT/characterisation.csv TALLYFOLD_LOG=$OUT/gridmule.log \
    "$B/gridmule/Gridmule" -i "$W/run" -o "$W/run.xls" -r 2>"$W/gridmule.err" &
GRIDMULE=$!; PIDS="$PIDS $GRIDMULE"

# The scan ends after its last step; Gridmule then ends the last block as the
# others and says the conversion is complete.
wait "$PULSEWALK" || { echo "Pulsewalk failed: $(cat "$W/pulsewalk.out")"; exit 1; }
i=0
until grep -q "Complete, the scan has finished" "$OUT/gridmule.log" 2>/dev/null; do
    i=$((i+1)); [ $i -gt 2400 ] && { echo "Gridmule did not complete the conversion"; exit 1; }
    sleep 0.1
done
kill -USR1 "$GRIDMULE"; sleep 1          # Stop, as the button does
kill -TERM "$GRIDMULE"; wait "$GRIDMULE" # then close the window

"$B/dryrun/workbookhelper" save-copy "$PIPE" "$W/run.xls" "$OUT/dryrun.ods"
echo "Pulsewalk: $(tail -1 "$W/pulsewalk.out"), $(grep -c delay= "$W/pulsewalk.out") steps"
echo "workbook copy: $OUT/dryrun.ods"
echo "histogram picture: $OUT/histograms.png"
echo "characterisation: $OUT/characterisation.csv, picture $OUT/figures.png"
# The simulated acquisition moves channel 0 up 2 codes and channel 1 down 3 codes a 0.1 ns step.
awk -F, '/^#/ { next } { n++ } n == 2 || n == 3 {
    made = $1 == 0 ? 100 / 2 : 100 / 3
    printf "channel %s: LSB %s ps, offset %s bins (the simulated acquisition was made with %.3f ps)%s\n",
           $1, ($2 == "" ? "-" : $2), ($3 == "" ? "-" : $3), made, ($10 == "" ? "" : ": " $10) }' "$OUT/characterisation.csv"
cp "$W/run.scan.tsv" "$OUT/run.scan.tsv"
echo "scan record: $OUT/run.scan.tsv"
echo "logs: $OUT/pulsewalk.log ($(wc -l <"$OUT/pulsewalk.log") lines), $OUT/gridmule.log ($(wc -l <"$OUT/gridmule.log") lines)"
"$B/dryrun/workbookhelper" summary "$PIPE" "$W/run.xls" Foglio1 Foglio2
