#!/bin/sh
# Renders every bundled plugin headless (SDL's dummy video driver) on
# quillet's demo signal and on silence, and saves the pictures as
# $BUILD/gallery/NAME.png and $BUILD/gallery/NAME-silence.png. With --readme
# it also writes the small pictures the README shows, docs/gallery/NAME.png.
# Run by `./run gallery [--readme]`, which builds first and sets BUILD.
#
# The recordings are made once and kept in $BUILD/gallery: 20 s of the demo
# (quillet plays it in real time, so this takes 20 s) and 10 s of silence.
# Frames without stereo, loudness and beat sections get made-up ones from
# their mono data (render_gallery --v2), so those features show; frames
# that have them are shown as they are.
set -eu

BUILD=$(cd "${BUILD:-build}" && pwd)
out=$BUILD/gallery
readme=""
[ "${1:-}" = "--readme" ] && readme=docs/gallery

for program in "$BUILD/quillet" "$BUILD/render_gallery"; do
    if [ ! -x "$program" ]; then
        echo "ERROR: $program is missing; build first (./run gallery builds it)" >&2
        exit 1
    fi
done
if ! command -v convert >/dev/null 2>&1; then
    echo "ERROR: ImageMagick's convert is needed to write PNG files" >&2
    exit 1
fi
mkdir -p "$out"

# A recording is made again when quillet is newer than it.
demo=$out/demo.rec
silence=$out/silence.rec
if [ ! -s "$demo" ] || [ "$BUILD/quillet" -nt "$demo" ]; then
    echo "Recording 20 s of the demo signal..."
    "$BUILD/quillet" --demo -t 20 -o "$demo.part"
    mv "$demo.part" "$demo"
fi
if [ ! -s "$silence" ] || [ "$BUILD/quillet" -nt "$silence" ]; then
    # 10 s of raw PCM as quillet reads it by default: 16-bit stereo at 44100 Hz.
    head -c $((44100 * 4 * 10)) /dev/zero | "$BUILD/quillet" -o "$silence.part" -
    mv "$silence.part" "$silence"
fi

[ -n "$readme" ] && mkdir -p "$readme"
# The pictures show the demo a few frames after a kick drum, 19.7 s in.
frames=1180
for plugin in "$BUILD"/plugins/*.so; do
    name=$(basename "$plugin" .so)
    for take in demo silence; do
        suffix=""
        [ "$take" = silence ] && suffix=-silence
        SDL_VIDEODRIVER=dummy "$BUILD/render_gallery" --v2 --frames="$frames" "$plugin" "$out/$take.rec" \
            "$out/$name$suffix.bmp"
        convert "$out/$name$suffix.bmp" "$out/$name$suffix.png"
        rm -f "$out/$name$suffix.bmp"
    done
    if [ -n "$readme" ]; then
        # Half size and a reduced palette keep each picture at a few tens of KB.
        convert "$out/$name.png" -resize 400x300 -dither None -colors 96 -strip "$readme/$name.png"
    fi
    echo "$out/$name.png"
done
