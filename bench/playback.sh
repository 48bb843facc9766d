#!/bin/sh
# quillet playing a file through a private PulseAudio server with a null
# sink: the offset between each onset reaching the sink (seen in its
# monitor, recorded with 2 ms fragments) and the frame that shows it, and
# quillet's CPU while it plays at 60 frames per second (playback_offset).
# The server lives in a temporary folder and is stopped afterwards.
set -eu
BUILD=$(cd "${BUILD:-build}" && pwd)
BURSTS=${BURSTS:-30}

if ! command -v pulseaudio >/dev/null 2>&1; then
    echo "playback: no pulseaudio binary, nothing measured"
    exit 0
fi
dir=$(mktemp -d "${TMPDIR:-/tmp}/trellion-playback.XXXXXX")
server=""
cleanup() {
    [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
    rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

mkdir "$dir/runtime" "$dir/home"
cat >"$dir/server.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$dir/native
load-module module-null-sink sink_name=bench
set-default-sink bench
PA
HOME=$dir/home XDG_RUNTIME_DIR=$dir/runtime PULSE_RUNTIME_PATH=$dir/runtime \
    PULSE_STATE_PATH=$dir/runtime XDG_CONFIG_HOME=$dir/home \
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --system=false --use-pid-file=no \
    --realtime=no --high-priority=no --log-target=stderr -F "$dir/server.pa" \
    >"$dir/server.log" 2>&1 &
server=$!
export PULSE_SERVER=unix:$dir/native HOME=$dir/home XDG_RUNTIME_DIR=$dir/runtime
tries=100
until pactl info >/dev/null 2>&1; do
    tries=$((tries - 1))
    [ $tries -gt 0 ] || { echo "ERROR: the PulseAudio server did not start:" >&2; cat "$dir/server.log" >&2; exit 1; }
    sleep 0.05
done

"$BUILD/bench/playback_offset" "$BUILD/quillet" "$BURSTS"
"$BUILD/bench/playback_offset" "$BUILD/quillet" "$BURSTS" 60 pause
echo "targets: median within 10 ms and p95 within 20 ms either way; at most 2% of a core"
