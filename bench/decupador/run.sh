#!/bin/sh
# Builds an optimised build of the logger's native side in its own folder and runs bench_decupador.
# Usage: bench/decupador/run.sh [work folder (default /tmp/zrt-bench-decupador)] [runs] [CPU work per clip, millions]
set -eu
here=$(cd "$(dirname "$0")/../.." && pwd)
build="$here/build-bench-decupador"
work=${1:-/tmp/zrt-bench-decupador}
runs=${2:-3}
work_per_clip=${3:-20}
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZRT_TEST_HOOKS=ON -DZRT_SANITIZE=OFF >/dev/null
ninja -C "$build" -j4 bench_decupador fake_tool >/dev/null
mkdir -p "$work"
"$build/bench_decupador" "$build/tests/fake_tool" "$work" "$runs" "$work_per_clip"
