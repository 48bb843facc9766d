#!/bin/sh
# Shows stavelet on quillet's demo signal, or on the audio file given, through
# a FIFO in a temporary folder. With a display the window stays until 'q';
# without one (neither DISPLAY nor WAYLAND_DISPLAY set) it runs under Xvfb for
# a few seconds and saves a screenshot to $BUILD/demo.png.
# Run by `./run demo [FILE]`, which builds first and sets BUILD.
set -eu

BUILD=$(cd "${BUILD:-build}" && pwd)
SECONDS_HEADLESS=${DEMO_SECONDS:-4}

for program in "$BUILD/quillet" "$BUILD/trellion" "$BUILD/plugins/stavelet.so"; do
    if [ ! -e "$program" ]; then
        echo "ERROR: $program is missing; build first (./run demo builds it)" >&2
        exit 1
    fi
done
if [ $# -gt 0 ] && [ ! -r "$1" ]; then
    echo "ERROR: Cannot read the audio file '$1'" >&2
    exit 1
fi

dir=$(mktemp -d "${TMPDIR:-/tmp}/trellion-demo.XXXXXX")
pids=""

# Stops what this script started, newest first, then removes the folder.
cleanup() {
    status=$?
    trap - EXIT INT TERM HUP
    for pid in $pids; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in $pids; do
        tries=20
        while kill -0 "$pid" 2>/dev/null && [ $tries -gt 0 ]; do
            sleep 0.1
            tries=$((tries - 1))
        done
        kill -9 "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$dir"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

fifo=$dir/quillet.fifo
mkfifo "$fifo"
if [ $# -gt 0 ]; then
    "$BUILD/quillet" -f "$fifo" "$1" &
else
    "$BUILD/quillet" --demo -f "$fifo" &
fi
pids="$! $pids"

# The demo names its plugin and FIFO itself; an empty configuration file
# keeps the viewer from reporting a missing ~/trellion.conf.
: >"$dir/trellion.conf"
viewer() {
    exec "$BUILD/trellion" -c "$dir/trellion.conf" -p "$BUILD/plugins/stavelet.so" -f "$fifo"
}

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    echo "Press 'f' for full screen, 'q' to quit."
    (viewer)
    exit 0
fi

# No display: a virtual one of the window's size, so the screenshot is the window.
for program in Xvfb import; do
    if ! command -v "$program" >/dev/null 2>&1; then
        echo "ERROR: No display, and $program is not installed to run the demo without one" >&2
        exit 1
    fi
done
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
pids="$! $pids"
tries=50
while [ ! -s "$dir/display" ] && [ $tries -gt 0 ]; do
    sleep 0.1
    tries=$((tries - 1))
done
if [ ! -s "$dir/display" ]; then
    echo "ERROR: Xvfb did not start: $(tail -n 1 "$dir/xvfb.log")" >&2
    exit 1
fi
DISPLAY=:$(head -n 1 "$dir/display")
export DISPLAY
viewer >"$dir/viewer.log" 2>&1 &
viewer_pid=$!
pids="$viewer_pid $pids"
sleep "$SECONDS_HEADLESS"
if ! kill -0 "$viewer_pid" 2>/dev/null && ! wait "$viewer_pid"; then
    echo "ERROR: The viewer stopped: $(tail -n 1 "$dir/viewer.log")" >&2
    exit 1
fi
if ! import -window root "$BUILD/demo.png" 2>"$dir/import.log"; then
    echo "ERROR: Could not take the screenshot: $(tail -n 1 "$dir/import.log")" >&2
    exit 1
fi
echo "No display found: ran the demo under Xvfb for $SECONDS_HEADLESS s; screenshot saved to $BUILD/demo.png"
