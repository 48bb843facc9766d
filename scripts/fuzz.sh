#!/bin/sh
# Builds the libFuzzer targets with clang into "$BUILD-fuzz" and runs every
# target for SECONDS (default 30) from its seed corpus in fuzz/corpus, all
# targets at once. Fails when any target reports a crash, a hang, a leak or a
# sanitizer finding; the input that did it is kept in "$BUILD-fuzz/artifacts".
# Usage: BUILD=build sh scripts/fuzz.sh [SECONDS]
set -eu
cd "$(dirname "$0")/.."

seconds=${1:-30}
BUILD=${BUILD:-build}
dir="$BUILD-fuzz"
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B "$dir" -DTRELLION_FUZZ=ON -DTRELLION_TESTS=OFF -DTRELLION_WERROR="${TRELLION_WERROR:-OFF}" \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$dir" -j "$jobs" --target fuzzers

mkdir -p "$dir/artifacts" "$dir/logs"
pids=""
targets=""
for seeds in fuzz/corpus/*/; do
    target=$(basename "$seeds")
    [ -x "$dir/$target" ] || { echo "no fuzz target $target for $seeds" >&2; exit 1; }
    # New inputs go to a corpus in the build directory; the committed seeds
    # stay as they are.
    mkdir -p "$dir/corpus/$target"
    # -close_fd_mask=3 silences the targets' own messages; libFuzzer and the
    # sanitizers still report on a descriptor of their own.
    "$dir/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -max_len=65536 -close_fd_mask=3 -print_final_stats=1 \
        -artifact_prefix="$dir/artifacts/$target-" \
        "$dir/corpus/$target" "$seeds" >"$dir/logs/$target.log" 2>&1 &
    pids="$pids $!"
    targets="$targets $target"
done

failed=0
set -- $targets
for pid in $pids; do
    target=$1
    shift
    if wait "$pid"; then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/logs/$target.log")
        echo "fuzz $target: ok, ${runs:-?} runs in ${seconds}s"
    else
        failed=1
        echo "fuzz $target: FAILED (log: $dir/logs/$target.log)" >&2
        tail -n 40 "$dir/logs/$target.log" >&2
        echo "reproduce with: $dir/$target <the input in $dir/artifacts>" >&2
    fi
done
[ "$failed" -eq 0 ] || { echo "fuzzing found a fault; inputs in $dir/artifacts" >&2; exit 1; }
