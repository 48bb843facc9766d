#!/bin/sh
# Stress figures for the viewer with the benchmarks' plugin that draws
# nothing (null_plugin, which reports the frames it got), headless:
#   1,000,000 small frames: all rendered, resident memory along the way;
#   50 MB of random bytes, then frames: how many frames after the junk are
#   rendered once the reader is back in step, and memory along the way.
# Prints figures; tests/viewer/stream_stress_test.cc checks the outcome.
# Usage: BUILD=build sh bench/stress.sh
set -eu
BUILD=${BUILD:-build}
# Plugin names without a '/' are looked up in the plugin directory.
build=$(cd "$BUILD" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkfifo "$tmp/fifo"
: >"$tmp/trellion.conf"

# run_case NAME FRAMES JUNK_BYTES
run_case() {
    echo "$1"
    : >"$tmp/report"
    start=$(date +%s.%N)
    HOME="$tmp" BENCH_REPORT="$tmp/report" SDL_VIDEODRIVER=dummy \
        "$build/trellion" -p "$build/bench/null_plugin.so" -f "$tmp/fifo" \
        >"$tmp/out" 2>"$tmp/err" &
    viewer=$!
    "$build/bench/stress_feed" "$tmp/fifo" "$viewer" "$2" "$3"
    status=0
    wait "$viewer" || status=$?
    end=$(date +%s.%N)
    # Frames are numbered by their extra word.
    rendered=$(sed -n 's/^frames=\([0-9]*\) .*/\1/p' "$tmp/report")
    first="" last=""
    if [ "${rendered:-0}" -gt 0 ]; then
        first=$(sed -n 's/.* first_extra=\([0-9]*\).*/\1/p' "$tmp/report")
        last=$(sed -n 's/.* last_extra=\([0-9]*\).*/\1/p' "$tmp/report")
    fi
    echo "  viewer exit status $status; rendered ${rendered:-0} of $2 frames, extra=$first to extra=$last"
    echo "  $(wc -l <"$tmp/err") lines on standard error; $(awk "BEGIN { printf \"%.1f\", $end - $start }") s"
}

run_case "1,000,000 small frames" 1000000 0
run_case "50 MB of random bytes, then 100,000 frames" 100000 52428800
