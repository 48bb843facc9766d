#!/bin/sh
# trellion-render on a made-up 3-minute song: stavelet at 1280x720 and the
# heaviest bundled plugin at 1280x720 and 1920x1080, 60 fps, the default
# quality; the time of each stage and the multiple of real time.
#   BUILD=build SECONDS_OF_MUSIC=180 sh bench/render.sh
set -eu
BUILD=$(cd "${BUILD:-build}" && pwd)
if [ ! -x "$BUILD/bench/render_bench" ]; then
    echo "render.sh: no $BUILD/bench/render_bench: it needs the present (TRELLION_PRESENT=ON)" >&2
    exit 0
fi
if ! command -v ffmpeg >/dev/null 2>&1; then
    echo "render.sh: no ffmpeg (the Debian package ffmpeg): nothing to measure" >&2
    exit 0
fi
SDL_VIDEODRIVER=dummy "$BUILD/bench/render_bench" --seconds="${SECONDS_OF_MUSIC:-180}" \
    "$BUILD/plugins/stavelet.so" "$BUILD"/plugins/*.so
