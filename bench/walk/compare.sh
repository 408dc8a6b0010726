#!/bin/sh
# Compares the source walk with `find ROOT -type f` on a generated tree.
# Run on demand (not in CI):
#   bench/walk/compare.sh [FILES]
# Builds a Release tree in build-walk-rel, generates FILES (default 50000)
# files in a temporary directory, and prints the best of 7 timed runs of
# each (whole processes, warm cache) and their ratio. The walk must stay
# within 1.5 times find.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build="$repo/build-walk-rel"
files=${1:-50000}

cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DRAILVANE_TESTS=OFF -DRAILVANE_BENCH=ON >/dev/null
ninja -C "$build" walk_bench >/dev/null
bench="$build/walk_bench"

tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
python3 "$here/generate_tree.py" "$tree" "$files"
find "$tree" -type f >/dev/null  # warm the cache

best() {
  python3 - "$@" <<'PY'
import subprocess, sys, time
runs = []
for _ in range(7):
    t = time.perf_counter()
    subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, check=True)
    runs.append(time.perf_counter() - t)
print("%.4f" % min(runs))
PY
}
find_s=$(best find "$tree" -type f)
walk_s=$(best "$bench" "$tree" 1)
echo "files: $files (sources found: $("$bench" "$tree" 1 | cut -d' ' -f1))"
echo "find -type f: ${find_s}s"
echo "source walk:  ${walk_s}s"
python3 -c "r = $walk_s / $find_s; print('ratio: %.2f (limit 1.50)' % r); raise SystemExit(0 if r <= 1.5 else 1)"
