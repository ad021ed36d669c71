#!/bin/sh
# Renders the cases of session.lua through Ardour 7 (headless, Dummy backend) with a given
# Quorvel.vst3, each in its own process and in its own HOME so builds never share a plug-in cache:
#   tools/ardour/export.sh path/to/Quorvel.vst3 workdir [none mode delay]
# then, e.g.:
#   python3 tools/ardour/measure.py clicks workdir/mode/out/mode.wav workdir/none/out/none.wav 4.375 4.75 5.125
#   python3 tools/ardour/measure.py highs workdir/delay/out/delay.wav 4.0 6.0
#   sox workdir/mode/out/mode.wav -n remix 1 trim 3.8 1.6 spectrogram -o mode.png
set -e
here=$(cd "$(dirname "$0")" && pwd)
bundle=$(cd "$1" && pwd)
mkdir -p "$2"
work=$(cd "$2" && pwd)
shift 2
home="$work/home"
. "$here/private-home.sh"
make_ardour_home "$home"
mkdir -p "$home/.vst3"
cp "$here/tone.lua" "$home/.config/ardour7/scripts/qvtone.lua"
rm -rf "$home/.vst3/Quorvel.vst3"
cp -r "$bundle" "$home/.vst3/"
# Ardour takes a cached scan only when it is newer than the module, and the cache keeps whole
# seconds: date the copied bundle back before scanning.
find "$home/.vst3" -exec touch -d '2000-01-01' {} +
HOME="$home" LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -f "$home/.vst3/Quorvel.vst3" > "$work/scan.log" 2>&1
for case in ${*:-none mode delay}; do
    rm -rf "$work/$case"
    HOME="$home" QV_CASE="$case" QV_DIR="$work/$case" ardour7-lua "$here/session.lua" > "$work/$case.log" 2>&1
    ls "$work/$case/out/$case.wav"
done
