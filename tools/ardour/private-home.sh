# Sourced by the scripts here: a private HOME for headless Ardour 7, so that runs never share the
# user's configuration or a plug-in cache with another build. It shows the Dummy backend (which
# runs without a sound card) and holds the float WAV export preset that the export scripts name.
#   make_ardour_home DIR
make_ardour_home() {
    mkdir -p "$1/.config/ardour7/scripts" "$1/.config/ardour7/export"
    cat > "$1/.config/ardour7/config" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<Ardour><Config><Option name="hide-dummy-backend" value="0"/></Config></Ardour>
XML
    cp "$(dirname "$0")/float-wav.preset" "$1/.config/ardour7/export/"
}
