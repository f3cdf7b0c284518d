#!/bin/sh
# Builds a release test build without sanitizers (it can be driven by WebDriver and answers the save
# dialogs from a file) in its own folder, build-bench/, with the fake backend, and runs the large
# save and upload benchmark.
# Usage: bench/lumora/run.sh [rounds (default 3)] [sizes in MiB (default 10,100,300)]
set -eu
here=$(cd "$(dirname "$0")/../.." && pwd)
jobs=${ZRT_JOBS:-4}
cmake -S "$here" -B "$here/build-bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZRT_TEST_HOOKS=ON -DZRT_SANITIZE=OFF >/dev/null
ninja -C "$here/build-bench" -j"$jobs" zyrntools fake_backend >/dev/null
ZRT_TEST_BINARY_DIR="$here/build-bench" node "$here/bench/lumora/save_upload_bench.js" "${1:-3}" "${2:-10,100,300}"
