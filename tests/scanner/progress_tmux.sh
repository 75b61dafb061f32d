#!/bin/bash
# Pulsewalk's progress line in tmux at 80 and 40 columns, as a user watches
# it: every line on the screen fits (a wrapped one would be joined by
# capture-pane -J), the wait and its time show whole, and after Ctrl-C the
# screen keeps the scan's lines, the finishing command and "Closed", and
# nothing of the progress line or of the "^C" the terminal echoed.
#   progress_tmux.sh PULSEWALK PORT
set -u
pulsewalk=$(readlink -f "$1") port=$2
dir=$(mktemp -d)
tmux="tmux -S $dir/socket -f /dev/null"
trap '$tmux kill-server 2>/dev/null; rm -rf "$dir"' EXIT
failed=0
fail() { echo "at $width columns: $*"; failed=1; }

for width in 80 40; do
    rm -f "$dir"/run.*
    touch "$dir/run.10.prn" # the first step's last data file: the scan waits in its second
    $tmux new-session -d -x $width -y 20 -c "$dir" \
        "env VISA_VXI11_PORT=$port PULSEWALK_ADDRESS=127.0.0.1 '$pulsewalk' -f=run -k=3; echo '[ended]'; sleep 60"
    for _ in $(seq 100); do [ -e "$dir/run.11.txt" ] && break; sleep 0.1; done
    sleep 1.3
    before=$($tmux capture-pane -J -p)
    $tmux send-keys C-c
    for _ in $(seq 100); do $tmux capture-pane -p 2>/dev/null | grep -q '^\[ended\]' && break; sleep 0.1; done
    after=$($tmux capture-pane -J -p)
    $tmux kill-server

    progress=$(grep '2/3' <<<"$before")
    [ -n "$progress" ] || fail "no progress line on the screen: $before"
    while IFS= read -r line; do
        [ ${#line} -le $((width - 3)) ] || fail "a line of ${#line} columns: '$line'"
    done <<<"$before"
    grep -Eq 'run\.20\.prn [0-9]+ s' <<<"$progress" || fail "the wait is not whole: '$progress'"
    [ $width -lt 80 ] || grep -q '^step 2/3  delay 0.10 ns  waiting for run.20.prn 1 s' <<<"$progress" ||
        fail "not the long form: '$progress'"
    expected=$(printf '%s\n' "0 delay=0.00" "1 delay=0.10" "Closed" \
        "Pulsewalk: the scan ended before step 2 of 3; this finishes it:" \
        "Pulsewalk -f=run-2 -d=0.1 -s=0.1 -n=10 -k=2" "[ended]")
    [ "$(sed '/^$/d' <<<"$after")" = "$expected" ] || fail "after Ctrl-C the screen holds:
$after"
done
exit $failed
