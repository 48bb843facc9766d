#!/bin/sh
# quillet's analysis alone, unpaced: seconds of audio analysed per second of CPU.
set -eu
BUILD=${BUILD:-build}
"$BUILD/bench/quillet_bench"
