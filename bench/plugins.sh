#!/bin/sh
# Frames per second of each bundled plugin rendering into the viewer's
# 800x600 16-bit window (dummy video driver), drawing and bringing the
# picture to the screen included, on one core.
set -eu
BUILD=$(cd "${BUILD:-build}" && pwd)
pin=""
command -v taskset >/dev/null 2>&1 && pin="taskset -c 0"
SDL_VIDEODRIVER=dummy $pin "$BUILD/bench/plugin_bench" -s 2 "$BUILD"/plugins/*.so
echo "targets: stavelet at least 5000 frames/s on music-like frames;"
echo "         drift at most 5 ms a frame, every other plugin at most 2 ms"
