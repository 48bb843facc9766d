#!/bin/sh
# The display loop's benchmark: frames per second against a minimal reader,
# instructions per frame under callgrind, latency at 60 frames per second and
# the CPU of an idle viewer. Prints figures; nothing passes or fails.
#   BUILD=build sh bench/display_loop.sh
set -eu
BUILD=${BUILD:-build}
viewer_bin=$BUILD/trellion
feed=$BUILD/bench/feed_fifo
reader=$BUILD/bench/minimal_reader
plugin=$BUILD/bench/null_plugin.so
for program in "$viewer_bin" "$feed" "$reader" "$plugin"; do
    [ -e "$program" ] || { echo "display_loop.sh: $program is not built" >&2; exit 1; }
done

work=$(mktemp -d)
xvfb_pid=""
cleanup() {
    [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fifo=$work/quillet.fifo
mkfifo "$fifo"
: >"$work/trellion.conf"
export HOME="$work" SDL_VIDEODRIVER=dummy

# The viewer on the FIFO with the plugin that draws nothing; its report
# (frames=N first_to_last_s=S ...) goes to $work/report.
run_viewer() {
    BENCH_REPORT=$work/report "$viewer_bin" -p "$plugin" -f "$fifo" >/dev/null 2>&1
}
field() { # field NAME REPORT-LINE
    echo "$2" | sed -n "s/.*$1=\([^ ]*\).*/\1/p"
}
fps_of() { # frames per second of a report line
    echo "$1" | awk '{ for (i = 1; i <= NF; ++i) { split($i, kv, "="); v[kv[1]] = kv[2] }
                      printf "%.0f", (v["frames"] - 1) / v["first_to_last_s"] }'
}
best() { # the larger of two numbers
    awk -v a="$1" -v b="$2" 'BEGIN { print (a > b ? a : b) }'
}

echo "Frames per second, dummy video driver, best of 5 runs"
printf "  %-7s %12s %15s %7s\n" values viewer "minimal reader" ratio
for values in 0 512 2048; do
    frames=200000
    [ "$values" -lt 2048 ] || frames=100000
    viewer_fps=0
    reader_fps=0
    for _ in 1 2 3 4 5; do
        "$feed" "$fifo" "$frames" "$values" &
        run_viewer
        wait
        viewer_fps=$(best "$viewer_fps" "$(fps_of "$(cat "$work/report")")")
        "$feed" "$fifo" "$frames" "$values" &
        reader_fps=$(best "$reader_fps" "$(fps_of "$("$reader" "$fifo")")")
        wait
    done
    printf "  %-7s %12s %15s %7s\n" "$values" "$viewer_fps" "$reader_fps" \
        "$(awk -v a="$viewer_fps" -v b="$reader_fps" 'BEGIN { printf "%.2f", a / b }')"
done

if command -v valgrind >/dev/null 2>&1; then
    echo "User-space instructions per frame under callgrind (runs of 40000 less 20000 frames)"
    printf "  %-7s %12s %15s %7s\n" values viewer "minimal reader" ratio
    instructions() { # instructions FRAMES VALUES PROGRAM ARGS...
        "$feed" "$fifo" "$1" "$2" &
        shift 2
        valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" "$@" \
            >/dev/null 2>&1
        wait
        sed -n 's/^summary: //p' "$work/callgrind.out"
    }
    per_frame() { # per_frame VALUES PROGRAM ARGS...
        short=$(instructions 20000 "$@")
        long=$(instructions 40000 "$@")
        echo $(((long - short) / 20000))
    }
    for values in 0 512 2048; do
        viewer_instr=$(per_frame "$values" "$viewer_bin" -p "$plugin" -f "$fifo")
        reader_instr=$(per_frame "$values" "$reader" "$fifo")
        printf "  %-7s %12s %15s %7s\n" "$values" "$viewer_instr" "$reader_instr" \
            "$(awk -v a="$viewer_instr" -v b="$reader_instr" 'BEGIN { printf "%.2f", a / b }')"
    done
else
    echo "valgrind not found: no instruction counts"
fi

echo "Latency from the writer's write() to render, 600 frames of 512 values at 60 frames/s"
"$feed" "$fifo" 600 512 60 &
BENCH_STAMPED=1 run_viewer
wait
report=$(cat "$work/report")
echo "  median $(field latency_median_us "$report") us, 99th percentile $(field latency_p99_us "$report") us"

# CPU time of every thread of a process, in nanoseconds.
cpu_ns() {
    cat /proc/"$1"/task/*/schedstat | awk '{ s += $1 } END { printf "%d\n", s }'
}
# Share of one core the viewer $1 uses over 10 s, from its threads' on-CPU
# time, with utime+stime in clock ticks beside it.
idle_share() {
    before=$(cpu_ns "$1")
    ticks_before=$(awk '{ print $14 + $15 }' /proc/"$1"/stat)
    sleep 10
    after=$(cpu_ns "$1")
    ticks_after=$(awk '{ print $14 + $15 }' /proc/"$1"/stat)
    awk -v ns=$((after - before)) -v t=$((ticks_after - ticks_before)) \
        -v hz="$(getconf CLK_TCK)" \
        'BEGIN { printf "%.2f%% of a core (utime+stime %.2f%%)", ns / 1e8, t * 100 / (hz * 10) }'
}
idle_states() { # idle_states LABEL ENV-ARGS...: the three idle states of one viewer
    label=$1
    shift
    env "$@" "$viewer_bin" -p "$plugin" -f "$fifo" >/dev/null 2>&1 &
    viewer_pid=$! # env runs the viewer in its own process
    sleep 1 # start-up
    echo "  $label, no writer yet:        $(idle_share "$viewer_pid")"
    exec 3>"$fifo"
    sleep 0.2
    echo "  $label, writer sends nothing: $(idle_share "$viewer_pid")"
    exec 3>&-
    sleep 0.2
    echo "  $label, writer has closed:    $(idle_share "$viewer_pid")"
    "$feed" "$fifo" 0 0 # "[CLOSED]" ends it
    wait "$viewer_pid"
}
echo "CPU of an idle viewer over 10 s"
idle_states "dummy driver"
if command -v Xvfb >/dev/null 2>&1; then
    Xvfb -displayfd 4 -screen 0 1024x768x24 -nolisten tcp 4>"$work/display" 2>/dev/null &
    xvfb_pid=$!
    for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
    idle_states "Xvfb window " -u SDL_VIDEODRIVER DISPLAY=:"$(cat "$work/display")"
fi
