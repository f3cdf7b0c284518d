#!/bin/sh
# Builds the two programs the shell benchmarks measure, each in its own folder with its own
# settings, and runs both benchmarks:
#   build-bench-start   the user's build (Release, no test seams): start time and memory
#   build-bench-invoke  a Release test build without sanitizers (it answers `test.echo` and can be
#                       driven by WebDriver): call latency
# Usage: bench/shell/run.sh [warm starts (default 10)] [cold starts (default 3)] [invoke rounds (default 5)]
set -eu
here=$(cd "$(dirname "$0")/../.." && pwd)
jobs=${ZRT_JOBS:-4}
cmake -S "$here" -B "$here/build-bench-start" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZRT_TEST_HOOKS=OFF -DZRT_SANITIZE=OFF >/dev/null
ninja -C "$here/build-bench-start" -j"$jobs" zyrntools >/dev/null
cmake -S "$here" -B "$here/build-bench-invoke" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZRT_TEST_HOOKS=ON -DZRT_SANITIZE=OFF >/dev/null
ninja -C "$here/build-bench-invoke" -j"$jobs" zyrntools >/dev/null
node "$here/bench/shell/start_bench.js" "$here/build-bench-start/zyrntools" "${1:-10}" "${2:-3}"
node "$here/bench/shell/invoke_bench.js" "$here/build-bench-invoke/zyrntools" "${3:-5}"
