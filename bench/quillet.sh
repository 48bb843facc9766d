#!/bin/sh
# quillet's analysis alone, unpaced: seconds of audio analysed per second of
# CPU. Then quillet at real-time pace, 60 frames/s into a FIFO that a
# minimal reader drains: the demo signal against the same music read from a
# raw PCM file (--silent), and against BASELINE_QUILLET's demo when that
# names another build of quillet. CPU is the scheduler's run time of
# quillet's threads (/proc/PID/task/*/schedstat) as a share of one core,
# after a second's start; the cases take turns each round; medians.
#   BUILD=build MEASURE_SECONDS=4 ROUNDS=5 [BASELINE_QUILLET=old/quillet] sh bench/quillet.sh
set -eu
BUILD=$(cd "${BUILD:-build}" && pwd)
MEASURE_SECONDS=${MEASURE_SECONDS:-4}
ROUNDS=${ROUNDS:-5}
BASELINE_QUILLET=${BASELINE_QUILLET:-}
for program in quillet bench/quillet_bench bench/make_pcm bench/minimal_reader; do
    [ -e "$BUILD/$program" ] || { echo "quillet.sh: $BUILD/$program is not built" >&2; exit 1; }
done
"$BUILD/bench/quillet_bench"

dir=$(mktemp -d "${TMPDIR:-/tmp}/quillet-bench.XXXXXX")
pids=""
stop_all() {
    for pid in $pids; do kill "$pid" 2>/dev/null || true; done
    for pid in $pids; do wait "$pid" 2>/dev/null || true; done
    pids=""
}
cleanup() {
    stop_all
    rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

"$BUILD/bench/make_pcm" demo $((MEASURE_SECONDS + 3)) "$dir/demo.raw"
mkfifo "$dir/fifo"
: >"$dir/results"
cases="demo file"
[ -z "$BASELINE_QUILLET" ] || cases="$cases baseline"

run_ns() { # nanoseconds the process's threads have run on a CPU
    cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ sum += $1 } END { printf "%.0f\n", sum }'
}

paced() { # CASE: appends "CASE share" to the results
    name=$1
    case "$name" in
    demo) set -- "$BUILD/quillet" --demo ;;
    file) set -- "$BUILD/quillet" --silent --format=s16 "$dir/demo.raw" ;;
    baseline) set -- "$BASELINE_QUILLET" --demo ;;
    esac
    SDL_VIDEODRIVER=dummy "$BUILD/bench/minimal_reader" "$dir/fifo" >/dev/null 2>&1 &
    pids=$!
    "$@" --fps 60 -f "$dir/fifo" >"$dir/quillet.log" 2>&1 &
    producer=$!
    pids="$producer $pids"
    sleep 1
    kill -0 "$producer" 2>/dev/null || { echo "quillet.sh: quillet did not start:" >&2; cat "$dir/quillet.log" >&2; exit 1; }
    t0=$(date +%s%N) before=$(run_ns "$producer")
    sleep "$MEASURE_SECONDS"
    t1=$(date +%s%N) after=$(run_ns "$producer")
    stop_all
    awk -v k="$name" -v b="$before" -v a="$after" -v t=$((t1 - t0)) \
        'BEGIN { print k, 100 * (a - b) / t }' >>"$dir/results"
}

round=1
while [ "$round" -le "$ROUNDS" ]; do
    for name in $cases; do
        paced "$name"
    done
    round=$((round + 1))
done

median() { # CASE
    awk -v k="$1" '$1 == k { v[++n] = $2 }
        END { for (a = 1; a <= n; ++a) for (b = a + 1; b <= n; ++b) if (v[b] < v[a]) { t = v[a]; v[a] = v[b]; v[b] = t }
              print (n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2) }' "$dir/results"
}
demo=$(median demo) file=$(median file)
echo "quillet at real-time pace, 60 frames/s into a FIFO, % of a core, medians of $ROUNDS rounds of $MEASURE_SECONDS s:"
awk -v d="$demo" -v f="$file" 'BEGIN {
    printf "  --demo %.2f%%, the same music from a raw file %.2f%%: demo / file %.2f\n", d, f, d / f }'
if [ -n "$BASELINE_QUILLET" ]; then
    awk -v d="$demo" -v b="$(median baseline)" 'BEGIN {
        printf "  --demo of BASELINE_QUILLET %.2f%%: this / baseline %.2f\n", b, d / b }'
fi
