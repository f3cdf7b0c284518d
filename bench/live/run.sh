#!/bin/sh
# Builds an optimised test build and runs the Relayo benchmarks against the fake plug-in.
# Usage: bench/live/run.sh [work folder (default /tmp/zrt-bench-live)] [runs]
set -eu
here=$(cd "$(dirname "$0")/../.." && pwd)
build="$here/build-bench"
work=${1:-/tmp/zrt-bench-live}
runs=${2:-5}
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZRT_TEST_HOOKS=ON -DZRT_SANITIZE=OFF >/dev/null
ninja -C "$build" -j4 bench_live fake_ae_peer >/dev/null
rm -rf "$work"
mkdir -p "$work"
"$build/bench_live" "$build/tests/fake_ae_peer" "$work" "$runs"
