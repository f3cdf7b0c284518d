#!/usr/bin/env bash
# Resident memory (PSS of the whole process tree, MiB) of zyrntools and of a bare WebKitGTK window
# showing the same page, median of 10 starts each, 3 s after start. Run by hand:
#   bench/shell/memory.sh <zyrntools binary>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=${1:?usage: memory.sh <zyrntools binary>}
cc "$here/bare.c" -O2 -o /tmp/zrt-bare $(pkg-config --cflags --libs webkit2gtk-4.1)
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
export HOME=$tree XDG_DATA_HOME=$tree/data XDG_CACHE_HOME=$tree/cache XDG_CONFIG_HOME=$tree/config ZRT_DATA_DIR=$tree/zrt

pss_tree() {  # PSS in KiB of a process and all its descendants
  local total=0 pid
  for pid in $1 $(pgrep -P "$1" 2>/dev/null) $(for c in $(pgrep -P "$1" 2>/dev/null); do pgrep -P "$c"; done); do
    total=$((total + $(awk '/^Pss:/ {print $2}' /proc/"$pid"/smaps_rollup 2>/dev/null || echo 0)))
  done
  echo "$total"
}

measure() {
  local samples=() pid
  for _ in $(seq 10); do
    "$@" >/dev/null 2>&1 &
    pid=$!
    sleep 3
    samples+=("$(pss_tree "$pid")")
    kill "$pid"; wait "$pid" 2>/dev/null || true
  done
  printf '%s\n' "${samples[@]}" | sort -n | sed -n 5p | awk '{printf "%.1f MiB\n", $1 / 1024}'
}

echo "bare WebKitGTK window: $(measure /tmp/zrt-bare "file://$here/../../ui/index.html")"
echo "zyrntools:             $(measure "$program")"
