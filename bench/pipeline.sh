#!/bin/sh
# The whole pipeline at 60 frames per second: quillet analysing an input at
# real-time pace into a FIFO, the viewer reading it and stavelet drawing,
# with the fast present on and off, headless (dummy video driver), in a
# window under Xvfb and full screen under an Xvfb of 1920x1080 (no window
# manager), the X server's own CPU counted too. Next to it cava, when it
# is installed: it reads the same PCM, played into a FIFO at real-time pace,
# and writes its 64 bars at 60 frames per second as raw output. present_only
# (one pixel a frame) shows what bringing any frame to the screen costs.
#
# CPU is the scheduler's run time of every thread of a process
# (/proc/PID/task/*/schedstat), as a share of one core. Every case runs once
# a round, in the same order, so that the machine's changing load falls on
# all of them alike; the tables give the medians of the rounds.
#   BUILD=build MEASURE_SECONDS=4 ROUNDS=3 sh bench/pipeline.sh
set -eu
BUILD=$(cd "${BUILD:-build}" && pwd)
MEASURE_SECONDS=${MEASURE_SECONDS:-4}
ROUNDS=${ROUNDS:-3}
for program in trellion quillet plugins/stavelet.so bench/present_only.so bench/make_pcm bench/pace_pcm; do
    [ -e "$BUILD/$program" ] || { echo "pipeline.sh: $BUILD/$program is not built" >&2; exit 1; }
done

dir=$(mktemp -d "${TMPDIR:-/tmp}/trellion-bench.XXXXXX")
pids=""
xvfb_pids=""
stop_all() {
    for pid in $pids; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in $pids; do
        wait "$pid" 2>/dev/null || true
    done
    pids=""
}
cleanup() {
    stop_all
    for pid in $xvfb_pids; do
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

seconds=$((MEASURE_SECONDS + 4)) # start-up and measurement
for kind in demo noise tone; do
    "$BUILD/bench/make_pcm" "$kind" "$seconds" "$dir/$kind.raw"
done
mkfifo "$dir/fifo" "$dir/cava.fifo"
: >"$dir/trellion.conf"
: >"$dir/results"

# start_xvfb SCREEN FILE: an X server; its display number goes to FILE, its
# process id to $started.
start_xvfb() {
    Xvfb -displayfd 4 -screen 0 "$1" -nolisten tcp 4>"$2" 2>/dev/null &
    started=$!
    for _ in $(seq 50); do [ -s "$2" ] && break; sleep 0.1; done
}
displays="dummy"
xvfb_pids=""
if command -v Xvfb >/dev/null 2>&1; then
    start_xvfb 1024x768x24 "$dir/display"
    xvfb_pids=$started
    [ -s "$dir/display" ] && displays="dummy xvfb"
    if command -v xdotool >/dev/null 2>&1; then
        start_xvfb 1920x1080x24 "$dir/display_fs"
        xvfb_pids="$xvfb_pids $started"
        [ -s "$dir/display_fs" ] && displays="$displays fullscreen"
    fi
fi
have_cava=0
command -v cava >/dev/null 2>&1 && have_cava=1

run_ns() { # nanoseconds the process's threads have run on a CPU
    cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ sum += $1 } END { printf "%.0f\n", sum }'
}

# measure KEY PID...: after the start-up, appends "KEY share..." (percent of
# a core over MEASURE_SECONDS for each PID) to the results, then stops them.
measure() {
    key=$1
    shift
    sleep 1.5
    for pid in "$@"; do
        if ! kill -0 "$pid" 2>/dev/null; then
            echo "ERROR: $key did not start:" >&2
            cat "$dir"/*.log >&2
            exit 1
        fi
    done
    t0=$(date +%s%N)
    before=""
    for pid in "$@"; do before="$before $(run_ns "$pid")"; done
    sleep "$MEASURE_SECONDS"
    t1=$(date +%s%N)
    after=""
    for pid in "$@"; do after="$after $(run_ns "$pid")"; done
    stop_all
    echo "$key" "$before" "$after" | awk -v t=$((t1 - t0)) '{
        n = (NF - 1) / 2; line = $1
        for (i = 1; i <= n; ++i) line = line " " 100 * ($(1 + n + i) - $(1 + i)) / t
        print line }' >>"$dir/results"
}

# pipeline INPUT DISPLAY FAST [PLUGIN]
pipeline() {
    input=$1 display=$2 fast=$3 plugin=${4:-stavelet}
    case "$plugin" in
    stavelet) plugin_so=$BUILD/plugins/stavelet.so ;;
    *) plugin_so=$BUILD/bench/$plugin.so ;;
    esac
    case "$display" in
    dummy) set -- env SDL_VIDEODRIVER=dummy ;;
    xvfb) x_display=":$(cat "$dir/display")" x_server=$(echo "$xvfb_pids" | cut -d' ' -f1) ;;
    fullscreen) x_display=":$(cat "$dir/display_fs")" x_server=$(echo "$xvfb_pids" | cut -d' ' -f2) ;;
    esac
    [ "$display" = dummy ] || set -- env -u SDL_VIDEODRIVER DISPLAY="$x_display"
    "$@" TRELLION_FAST_PRESENT="$fast" "$BUILD/trellion" -c "$dir/trellion.conf" -p "$plugin_so" \
        -f "$dir/fifo" >"$dir/viewer.log" 2>&1 &
    viewer=$!
    pids="$viewer"
    if [ "$display" = fullscreen ]; then
        window=$(DISPLAY="$x_display" timeout 10 xdotool search --sync --pid "$viewer" | head -n 1)
        DISPLAY="$x_display" xdotool windowfocus --sync "$window" key f
    fi
    if [ "$input" = demo ]; then
        set -- --demo
    else
        set -- --silent --format=s16 "$dir/$input.raw"
    fi
    "$BUILD/quillet" --fps 60 -f "$dir/fifo" "$@" >"$dir/quillet.log" 2>&1 &
    producer=$!
    pids="$producer $pids"
    if [ "$display" = dummy ]; then
        measure "$plugin/$input/$display/$fast" "$producer" "$viewer"
    else
        measure "$plugin/$input/$display/$fast" "$producer" "$viewer" "$x_server"
    fi
}

cava_peer() { # INPUT
    cat >"$dir/cava.conf" <<EOF
[general]
framerate = 60
bars = 64
[input]
method = fifo
source = $dir/cava.fifo
sample_rate = 44100
[output]
method = raw
raw_target = /dev/null
data_format = binary
bit_format = 16bit
EOF
    cava -p "$dir/cava.conf" >"$dir/cava.log" 2>&1 </dev/null &
    peer=$!
    "$BUILD/bench/pace_pcm" "$dir/$1.raw" "$dir/cava.fifo" &
    pids="$! $peer"
    measure "cava/$1" "$peer"
}

echo "pipeline at 60 frames/s, 64 bands; $ROUNDS rounds of $MEASURE_SECONDS s, medians (cases: $displays)"
echo "  (xvfb: a window on 1024x768; fullscreen: 'f' on 1920x1080, no window manager)"
round=1
while [ "$round" -le "$ROUNDS" ]; do
    for input in demo noise tone; do
        for display in $displays; do
            for fast in 1 0; do
                pipeline "$input" "$display" "$fast"
            done
        done
        [ "$have_cava" = 0 ] || cava_peer "$input"
    done
    for fast in 1 0; do
        pipeline noise dummy "$fast" present_only
    done
    round=$((round + 1))
done

# The median of every column of every key, as "key median...".
awk '{ n[$1]++; for (i = 2; i <= NF; ++i) v[$1, i, n[$1]] = $i; cols[$1] = NF }
     END {
         for (k in n) {
             line = k
             for (i = 2; i <= cols[k]; ++i) {
                 m = n[k]
                 for (a = 1; a <= m; ++a) s[a] = v[k, i, a]
                 for (a = 1; a <= m; ++a) for (b = a + 1; b <= m; ++b) if (s[b] < s[a]) { t = s[a]; s[a] = s[b]; s[b] = t }
                 line = line " " (m % 2 ? s[(m + 1) / 2] : (s[m / 2] + s[m / 2 + 1]) / 2)
             }
             print line
         }
     }' "$dir/results" | sort >"$dir/medians"
median() { # KEY COLUMN (1 = the first share)
    awk -v k="$1" -v c="$2" '$1 == k { print $(c + 1); found = 1 } END { if (!found) print "" }' "$dir/medians"
}

printf "\n  %-6s %-10s %-12s %8s %8s %8s %8s %10s %14s\n" input display "fast present" quillet viewer \
    together "X server" "/ cava" "viewer off/on"
for input in demo noise tone; do
    cava_share=$(median "cava/$input" 1)
    for display in $displays; do
        for fast in 1 0; do
            key=stavelet/$input/$display/$fast
            q=$(median "$key" 1) v=$(median "$key" 2) x=$(median "$key" 3)
            v_on=$(median "stavelet/$input/$display/1" 2)
            awk -v i="$input" -v d="$display" -v f="$fast" -v q="$q" -v v="$v" -v x="$x" \
                -v c="$cava_share" -v on="$v_on" 'BEGIN {
                printf "  %-6s %-10s %-12s %7.2f%% %7.2f%% %7.2f%% %8s %10s %14s\n", i, d,
                    (f == 1 ? "on" : "off"), q, v, q + v, (x == "" ? "-" : sprintf("%.2f%%", x)),
                    (c == "" || c == 0 ? "-" : sprintf("%.2f", (q + v) / c)),
                    (f == 1 ? "" : sprintf("%.2f", v / on)) }'
        done
    done
done
if [ "$have_cava" = 1 ]; then
    echo
    for input in demo noise tone; do
        awk -v i="$input" -v c="$(median "cava/$input" 1)" \
            'BEGIN { printf "  cava raw output, %-5s %6.2f%% of a core\n", i, c }'
    done
else
    echo "  (cava is not installed: no peer figures)"
fi
echo
for fast in 1 0; do
    awk -v f="$fast" -v v="$(median "present_only/noise/dummy/$fast" 2)" 'BEGIN {
        printf "  present_only (one pixel a frame), dummy, fast present %-3s viewer %5.2f%%\n",
            (f == 1 ? "on" : "off"), v }'
done
echo "  targets: together under 3% on the demo signal (dummy); together / cava at most 1.5 on the tone;"
echo "  the viewer at most 8% full screen"
