#!/bin/sh
# Builds an optimised test build (the one WebDriver can drive) and runs both effect-studio benchmarks.
# Usage: bench/fxkit/run.sh [work folder (default /tmp/zrt-bench-fxkit)] [runs]
set -eu
here=$(cd "$(dirname "$0")/../.." && pwd)
build="$here/build-bench"
work=${1:-/tmp/zrt-bench-fxkit}
runs=${2:-5}
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZRT_TEST_HOOKS=ON -DZRT_SANITIZE=OFF >/dev/null
ninja -C "$build" -j4 bench_fxkit zyrntools fake_tool >/dev/null
mkdir -p "$work"
# A 960 x 540 picture with some noise, about the size of a real preview.
[ -f "$work/frame.png" ] || /usr/bin/python3 -c "
from PIL import Image; import random
im = Image.new('RGB', (960, 540))
im.putdata([((x * 255) // 960, (y * 255) // 540, random.randrange(256)) for y in range(540) for x in range(960)])
im.save('$work/frame.png')"
"$build/bench_fxkit" "$build/tests/fake_tool" "$work" "$work/frame.png" "$runs"
mkdir -p "$work/bridge-pkg"
ln -sf "$build/tests/fake_tool" "$work/bridge-pkg/zcrender"
printf '{"render":{"steps":[{"progress":200000},{"out":"done \\n"}]}}' > "$work/bridge-pkg/fake_tool.json"
ZRT_TEST_BINARY_DIR="$build" FAKE_PACKAGE="$work/bridge-pkg" RUNS="$runs" node "$here/bench/fxkit/bridge_bench.js"
