#!/bin/sh
# quillet playing a file through a private PulseAudio server with a null
# sink: the offset between each onset reaching the sink (seen in its
# monitor, recorded with 2 ms fragments) and the frame that shows it, and
# quillet's CPU while it plays at 60 frames per second, straight and after
# a pause (playback_offset starts and stops its own server).
set -eu
BUILD=$(cd "${BUILD:-build}" && pwd)
BURSTS=${BURSTS:-30}

"$BUILD/bench/playback_offset" "$BUILD/quillet" "$BURSTS"
"$BUILD/bench/playback_offset" "$BUILD/quillet" "$BURSTS" 60 pause
echo "targets: median within 10 ms and p95 within 20 ms either way; at most 2% of a core"
