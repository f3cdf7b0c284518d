#!/bin/sh
# Builds the benchmark against an optimised zrt_core and runs it.
# Usage: bench/ops/run.sh [work folder (default /tmp/zrt-bench-ops)] [runs]
set -eu
here=$(cd "$(dirname "$0")/../.." && pwd)
build="$here/build-bench"
work=${1:-/tmp/zrt-bench-ops}
runs=${2:-5}
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZRT_TEST_HOOKS=OFF -DZRT_SANITIZE=OFF >/dev/null
ninja -C "$build" -j4 zrt_core >/dev/null
# shellcheck disable=SC2046
g++ -O2 -std=c++20 -I "$here/src" -I "$build/generated" "$here/bench/ops/bench_ops.cpp" "$build/libzrt_core.a" \
    $(pkg-config --libs glib-2.0 gio-2.0 libsodium libarchive libsecret-1 libcurl openssl) -lpthread \
    -o "$build/bench_ops"
mkdir -p "$work"
"$build/bench_ops" "$work" "$runs"
