#!/bin/sh
# The whole pipeline at 60 frames per second: quillet analysing raw PCM at
# real-time pace into a FIFO, the viewer reading it and a plugin drawing
# (dummy video driver). Prints the CPU of each process over 10 s as a share
# of one core, measured from the scheduler's own run time of every thread
# (/proc/PID/task/*/schedstat; SDL may render on threads of its own).
# Runs stavelet on noise (its worst case: every bar and the whole waveform
# change every frame) and on quillet's music-like demo signal, and
# present_only, a plugin that changes a single pixel a frame, on noise: that
# row shows what this SDL costs to present any frame at all.
set -eu
BUILD=$(cd "${BUILD:-build}" && pwd)
MEASURE_SECONDS=${MEASURE_SECONDS:-10}

dir=$(mktemp -d "${TMPDIR:-/tmp}/trellion-bench.XXXXXX")
pids=""
stop_all() {
    for pid in $pids; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in $pids; do
        wait "$pid" 2>/dev/null || true
    done
    pids=""
}
trap 'stop_all; rm -rf "$dir"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Noise as signed 16-bit stereo PCM at 44100 Hz, enough for the start-up and
# the measurement: every band moves in every frame, so stavelet redraws
# every bar every frame.
head -c $((44100 * 4 * (MEASURE_SECONDS + 3))) /dev/urandom >"$dir/noise.raw"
mkfifo "$dir/fifo"

run_ns() { # nanoseconds the process's threads have run on a CPU
    cat /proc/"$1"/task/*/schedstat | awk '{ sum += $1 } END { printf "%.0f\n", sum }'
}

# measure LABEL PLUGIN_PATH QUILLET_INPUT...
measure() {
    label=$1 plugin=$2
    shift 2
    SDL_VIDEODRIVER=dummy "$BUILD/trellion" -p "$plugin" -f "$dir/fifo" >"$dir/viewer.log" 2>&1 &
    viewer=$!
    pids="$viewer"
    "$BUILD/quillet" --fps 60 -f "$dir/fifo" "$@" >"$dir/quillet.log" 2>&1 &
    producer=$!
    pids="$producer $pids"

    sleep 1.5 # start-up: window, FIFO, first frames
    if ! kill -0 "$viewer" 2>/dev/null || ! kill -0 "$producer" 2>/dev/null; then
        echo "ERROR: the pipeline did not start:" >&2
        cat "$dir/viewer.log" "$dir/quillet.log" >&2
        exit 1
    fi
    t0=$(date +%s%N); v0=$(run_ns "$viewer"); q0=$(run_ns "$producer")
    sleep "$MEASURE_SECONDS"
    t1=$(date +%s%N); v1=$(run_ns "$viewer"); q1=$(run_ns "$producer")
    stop_all

    awk -v t="$((t1 - t0))" -v v="$((v1 - v0))" -v q="$((q1 - q0))" -v label="$label" 'BEGIN {
        printf "  %-24s quillet %5.2f%%   trellion+plugin %5.2f%%   together %5.2f%% of a core\n",
            label, 100 * q / t, 100 * v / t, 100 * (q + v) / t
    }'
}

echo "pipeline over $MEASURE_SECONDS s at 60 frames/s (64 bands, dummy video driver):"
measure "stavelet, noise" "$BUILD/plugins/stavelet.so" --silent --format=s16 "$dir/noise.raw"
measure "stavelet, demo signal" "$BUILD/plugins/stavelet.so" --demo
measure "present_only, noise" "$BUILD/bench/present_only.so" --silent --format=s16 "$dir/noise.raw"
echo "target: stavelet's pipeline together under 3% of a core"
