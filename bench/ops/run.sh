#!/bin/sh
# Builds the benchmark against optimised libraries and runs it.
# Usage: bench/ops/run.sh [work folder (default /tmp/zrt-bench-ops)] [runs]
set -eu
here=$(cd "$(dirname "$0")/../.." && pwd)
build="$here/build-bench"
work=${1:-/tmp/zrt-bench-ops}
runs=${2:-5}
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZRT_TEST_HOOKS=OFF -DZRT_SANITIZE=OFF >/dev/null
ninja -C "$build" -j4 bench_ops >/dev/null
mkdir -p "$work"
"$build/bench_ops" "$work" "$runs"
