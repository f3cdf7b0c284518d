#!/bin/sh
# Builds the editor's download benchmark (optimised, with the test build's plain-http and hub seams,
# no sanitizers) and runs it.
# Usage: bench/editor/run.sh [work folder (default /tmp/zrt-bench-editor)] [runs] [MiB]
set -eu
here=$(cd "$(dirname "$0")/../.." && pwd)
build="$here/build-bench-hooks"
work=${1:-/tmp/zrt-bench-editor}
runs=${2:-5}
mib=${3:-1024}
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZRT_TEST_HOOKS=ON -DZRT_SANITIZE=OFF >/dev/null
ninja -C "$build" -j4 bench_editor >/dev/null
mkdir -p "$work"
"$build/bench_editor" "$work" "$runs" "$mib"
