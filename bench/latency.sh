#!/bin/sh
# Sound-to-frame latency of quillet --pulse (and of cava, when installed,
# side by side), quillet's CPU on live capture and the band table of tones,
# through a private PulseAudio server. Prints figures; takes about 30 s.
set -eu
BUILD=${BUILD:-build}
"$BUILD/bench/latency_bench" "$BUILD/quillet"
