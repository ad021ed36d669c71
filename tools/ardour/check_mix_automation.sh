#!/bin/sh
# Ardour 7 (Debian's ardour7-lua, no window) plays a generated file through the built LV2 with a
# Mix automation lane (steps and a ramp), exports it, and compares the export with quorvel-render
# at the same Mix values: bit for bit where Mix holds, and against the automation line during
# the ramp. Usage: check_mix_automation.sh BUILD_DIR [WORK_DIR]
set -e
BUILD=$(cd "$1" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
export QV_WORK="${2:-$(mktemp -d)}"
. "$HERE/private-home.sh"
make_ardour_home "$QV_WORK/home"
cd "$QV_WORK"
export HOME="$QV_WORK/home" LV2_PATH="$BUILD/Quorvel_artefacts/Release/LV2"
"$BUILD/quorvel-render" --generate-plucks plucks.wav --float
rm -rf sess out && mkdir out
# A session with a master bus (new_empty_session has none, and nothing can be exported from it).
ardour7-new_session -s 48000 "$QV_WORK/sess" sess > /dev/null 2>&1
ardour7-lua "$HERE/setup.lua" > setup.log 2>&1
# Ardour's Lua cannot import audio, and its list editing drops points one sample apart: the
# region and the exact automation points are written into the session file instead.
python3 "$HERE/session_patch.py" sess/sess.ardour
ardour7-lua "$HERE/check.lua" > check.log 2>&1
# Export in its own process: Ardour 7.3 sometimes aborts when exporting twice in one.
ardour7-lua "$HERE/export.lua" > export.log 2>&1
for m in 0 30 70 100; do "$BUILD/quorvel-render" plucks.wav "r$m.wav" --set mix=$m --float --tail 4.5 > /dev/null; done
python3 "$HERE/compare.py"
