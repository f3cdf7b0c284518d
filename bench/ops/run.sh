#!/bin/sh
# Builds the benchmark in its own optimised build folder and runs it.
# Usage: bench/ops/run.sh [work folder (default /tmp/zrt-bench-ops)] [runs (default 5)] [hash|file|unpack]
set -eu
here=$(cd "$(dirname "$0")/../.." && pwd)
build="$here/build-bench-ops"
work=${1:-/tmp/zrt-bench-ops}
runs=${2:-5}
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZRT_TEST_HOOKS=OFF -DZRT_SANITIZE=OFF >/dev/null
ninja -C "$build" -j4 bench_ops >/dev/null
"$build/bench_ops" "$work" "$runs" ${3:-}
