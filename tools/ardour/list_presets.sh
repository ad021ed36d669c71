#!/bin/sh
# Ardour 7 (ardour7-lua, no window) lists the presets its plug-in preset menu offers for the built
# LV2 (or, with VST3 as the second argument, the built VST3's programs) and loads the last one.
# Usage: list_presets.sh BUILD_DIR [LV2|VST3] [WORK_DIR]
set -e
BUILD=$(cd "$1" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
export QV_TYPE="${2:-LV2}"
export QV_WORK="${3:-$(mktemp -d)}"
. "$HERE/private-home.sh"
make_ardour_home "$QV_WORK/home"
cd "$QV_WORK"
export HOME="$QV_WORK/home" LV2_PATH="$BUILD/Quorvel_artefacts/Release/LV2"
if [ "$QV_TYPE" = VST3 ]; then
    mkdir -p "$HOME/.vst3"
    ln -sfn "$BUILD/Quorvel_artefacts/Release/VST3/Quorvel.vst3" "$HOME/.vst3/Quorvel.vst3"
    LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -f "$HOME/.vst3/Quorvel.vst3" > /dev/null 2>&1 || true
fi
rm -rf sess
ardour7-new_session -s 48000 "$QV_WORK/sess" sess > /dev/null 2>&1
ardour7-lua "$HERE/presets.lua" 2>&1 | grep -E '^(plugin|preset|load|current) '
