#!/bin/sh
# What idle Quorvel instances cost the host's process: headless Ardour 7 (Dummy backend) runs
# INSTANCES VST3 instances with the transport stopped and no editor (idle.lua); after a settling
# time the context switches of each of the process's threads are counted over SECONDS. A thread
# that sleeps until it is needed switches only when woken. Usage:
#   [QV_SETTLE_S=5] tools/ardour/idle_wakeups.sh path/to/Quorvel.vst3 workdir [INSTANCES [SECONDS]]
set -e
here=$(cd "$(dirname "$0")" && pwd)
bundle=$(cd "$1" && pwd)
mkdir -p "$2"
work=$(cd "$2" && pwd)
instances=${3:-4}
seconds=${4:-15}
settle=${QV_SETTLE_S:-5}
home="$work/home"
. "$here/private-home.sh"
make_ardour_home "$home"
mkdir -p "$home/.vst3"
rm -rf "$home/.vst3/Quorvel.vst3" "$work/sess" "$work/ready"
cp -r "$bundle" "$home/.vst3/"
find "$home/.vst3" -exec touch -d '2000-01-01' {} +
HOME="$home" LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -f "$home/.vst3/Quorvel.vst3" > "$work/scan.log" 2>&1
HOME="$home" QV_DIR="$work" QV_INSTANCES="$instances" QV_IDLE_S=$((settle + seconds + 5)) \
    ardour7-lua "$here/idle.lua" > "$work/idle.log" 2>&1 &
ardour=$!
while [ ! -e "$work/ready" ]; do
    kill -0 "$ardour" 2> /dev/null || { echo "Ardour stopped early; see $work/idle.log"; exit 1; }
    sleep 0.2
done
pid=$ardour  # ardour7-lua execs luasession
sleep "$settle"
snapshot() {
    for task in /proc/"$pid"/task/*; do
        name=$(cat "$task/comm" 2> /dev/null) || continue
        switches=$(awk '/^voluntary_ctxt_switches|^nonvoluntary_ctxt_switches/ { n += $2 } END { print n }' "$task/status" 2> /dev/null) || continue
        echo "$(basename "$task")|$switches|$name"
    done
}
snapshot > "$work/before.txt"
sleep "$seconds"
snapshot > "$work/after.txt"
echo "context switches over $seconds s with $instances instances, per thread:"
awk -F'|' 'NR == FNR { before[$1] = $2; next } ($1 in before) { printf "%8d  %s (%s)\n", $2 - before[$1], $3, $1 }' \
    "$work/before.txt" "$work/after.txt" | sort -rn
wait "$ardour"
