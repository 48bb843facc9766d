#!/bin/sh
# Each bundled plugin rendering into the viewer's 800x600 16-bit window
# (dummy video driver, one core), drawing and presenting included, with the
# fast present on and off (TRELLION_FAST_PRESENT=0: SDL's own present).
# Paced at 60 frames a second every frame is presented on both paths: CPU
# time per frame, and the frames a second of CPU would give. Unpaced, only
# the fast present presents every frame (SDL presents at most once per
# 15 ms). ROUNDS runs of each, alternating; the table gives the medians.
#   BUILD=build SECONDS_EACH=1.5 ROUNDS=3 sh bench/plugins.sh
set -eu
BUILD=$(cd "${BUILD:-build}" && pwd)
if [ ! -x "$BUILD/bench/plugin_bench" ]; then
    echo "plugins.sh: no $BUILD/bench/plugin_bench: it needs the present (TRELLION_PRESENT=ON)" >&2
    exit 0
fi
SECONDS_EACH=${SECONDS_EACH:-1.5}
ROUNDS=${ROUNDS:-3}
pin=""
command -v taskset >/dev/null 2>&1 && pin="taskset -c 0"
results=$(mktemp)
trap 'rm -f "$results"' EXIT

round=1
while [ "$round" -le "$ROUNDS" ]; do
    for fast in 1 0; do
        SDL_VIDEODRIVER=dummy TRELLION_FAST_PRESENT=$fast $pin "$BUILD/bench/plugin_bench" -s "$SECONDS_EACH" \
            "$BUILD"/plugins/*.so | sed "s/^/$fast /" >>"$results"
    done
    round=$((round + 1))
done

# median FAST NAME KIND MODE [FIELD]: the median of the field (default the
# first number) over the rounds.
median() {
    awk -v f="$1" -v n="$2" -v k="$3" -v m="$4" -v c="${5:-1}" '
        $1 == f && $2 == n && $3 == k && $4 == m { v[++count] = $(4 + c) }
        END {
            if (!count) { print ""; exit }
            for (a = 1; a <= count; ++a) for (b = a + 1; b <= count; ++b) if (v[b] < v[a]) { t = v[a]; v[a] = v[b]; v[b] = t }
            print (count % 2 ? v[(count + 1) / 2] : (v[count / 2] + v[count / 2 + 1]) / 2)
        }' "$results"
}

echo "Bundled plugins, 800x600 16-bit window, dummy video driver, one core; medians of $ROUNDS rounds"
printf "  %-9s %-11s %26s %26s %9s %17s\n" "" "" "fast present: ms CPU/frame" "SDL present: ms CPU/frame" \
    "SDL/fast" "fast, unpaced"
for so in "$BUILD"/plugins/*.so; do
    plugin=$(basename "$so" .so)
    for kind in music-like noise; do
        awk -v p="$plugin" -v k="$kind" -v on="$(median 1 "$plugin" "$kind" paced)" \
            -v off="$(median 0 "$plugin" "$kind" paced)" -v fps="$(median 1 "$plugin" "$kind" unpaced)" \
            -v per="$(median 1 "$plugin" "$kind" unpaced 2)" 'BEGIN {
            printf "  %-9s %-11s %10.3f (%5.0f a CPU s) %10.3f (%5.0f a CPU s) %9.2f %8s frames/s (%s presents a frame)\n",
                p, k, on, 1000 / on, off, 1000 / off, off / on, (fps == "" ? "-" : fps), (per == "" ? "-" : per) }'
    done
done
awk -v on="$(median 1 baseline whole unpaced)" -v off="$(median 0 baseline whole unpaced)" 'BEGIN {
    printf "  whole window presented, nothing drawn: fast present %.0f frames/s, SDL %.0f frames/s\n", on, off }'
echo "targets: stavelet at least 5000 frames a CPU second on music-like frames;"
echo "         drift at most 5 ms a frame, every other plugin at most 2 ms"
