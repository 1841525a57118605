#!/bin/sh
# The matcher core of an earlier commit against this work tree's, side by side in one run
# on the same cores. Builds this tree's matching benchmark (CDP_bench.cpp, which builds on
# older cores too) on the earlier commit's sources in a scratch folder and on this tree,
# runs the two in turns, each pinned by taskset to the same cores, and prints for every
# figure the median over all rounds and repetitions of both, the ratio earlier / now, and
# how the time grows with the pixels (the exponent a of time ~ pixels^a, fitted over
# 120 x 90, 160 x 120 and 240 x 180).
#
#   bench/pairmatcher/compare_commits.sh [--cores LIST] [--rounds N] [--build DIR] [--keep] COMMIT
#
# LIST is taskset's list of cores (default 0-3: the figures on 4 threads need four); each of
# the N rounds (default 5) runs both benchmarks once, three repetitions a figure, the
# earlier commit first in odd rounds. DIR is this tree's build folder (default build/; its
# benchmark is brought up to date). The scratch folder is removed afterwards unless --keep.
set -eu
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
CORES=0-3
ROUNDS=5
BUILD=$ROOT/build
KEEP=0
COMMIT=""
usage() {
  echo "usage: bench/pairmatcher/compare_commits.sh [--cores LIST] [--rounds N] [--build DIR] [--keep] COMMIT" >&2
  exit 2
}
while [ $# -gt 0 ]; do
  case "$1" in
    --cores) [ $# -ge 2 ] || usage; CORES=$2; shift ;;
    --rounds) [ $# -ge 2 ] || usage; ROUNDS=$2; shift ;;
    --build) [ $# -ge 2 ] || usage; BUILD=$2; shift ;;
    --keep) KEEP=1 ;;
    -*) usage ;;
    *) [ -z "$COMMIT" ] || usage; COMMIT=$1 ;;
  esac
  shift
done
[ -n "$COMMIT" ] || usage
git -C "$ROOT" rev-parse --verify --quiet "$COMMIT^{commit}" > /dev/null ||
  { echo "compare_commits: no commit $COMMIT" >&2; exit 2; }

SCRATCH=$(mktemp -d "${TMPDIR:-/tmp}/cdp-compare.XXXXXX")
[ "$KEEP" = 1 ] || trap 'rm -rf "$SCRATCH"' EXIT
JOBS=${JOBS:-6}

echo "building the benchmark on $COMMIT in $SCRATCH" >&2
mkdir -p "$SCRATCH/src"
git -C "$ROOT" archive "$COMMIT" | tar -x -C "$SCRATCH/src"
cp "$ROOT/bench/pairmatcher/CDP_bench.cpp" "$SCRATCH/src/bench/pairmatcher/CDP_bench.cpp"
# The benchmark takes the working size from the shared constants, a header of plain values
# that earlier commits lack.
[ -e "$SCRATCH/src/common/Contracts.h" ] || cp "$ROOT/common/Contracts.h" "$SCRATCH/src/common/"
cmake -S "$SCRATCH/src" -B "$SCRATCH/build" -DCMAKE_BUILD_TYPE=Release \
  -DPROJECT_PARTS="pairmatcher;bench" > "$SCRATCH/configure.log" 2>&1 ||
  { cat "$SCRATCH/configure.log" >&2; exit 1; }
cmake --build "$SCRATCH/build" -j"$JOBS" --target pairmatcher_bench > "$SCRATCH/build.log" 2>&1 ||
  { tail -40 "$SCRATCH/build.log" >&2; exit 1; }
echo "building this tree's benchmark in $BUILD" >&2
cmake --build "$BUILD" -j"$JOBS" --target pairmatcher_bench > "$SCRATCH/build-now.log" 2>&1 ||
  { tail -40 "$SCRATCH/build-now.log" >&2; exit 1; }

FILTER='^BM_BandLayout(Avx2|Size)?/'
run() {  # side round
  bin=$SCRATCH/build/bin/pairmatcher_bench
  [ "$1" = now ] && bin=$BUILD/bin/pairmatcher_bench
  taskset -c "$CORES" "$bin" --benchmark_filter="$FILTER" --benchmark_repetitions=3 \
    --benchmark_format=json --benchmark_out="$SCRATCH/$1-$2.json" > /dev/null 2>&1
}
round=1
while [ "$round" -le "$ROUNDS" ]; do
  echo "round $round of $ROUNDS" >&2
  if [ $((round % 2)) = 1 ]; then run earlier "$round"; run now "$round"
  else run now "$round"; run earlier "$round"; fi
  round=$((round + 1))
done

python3 - "$SCRATCH" "$COMMIT" "$CORES" "$ROUNDS" <<'EOF'
import glob, json, math, statistics, sys

scratch, commit, cores, rounds = sys.argv[1:5]

def figures(side):
    times, labels, pixels = {}, {}, {}
    for path in sorted(glob.glob(f"{scratch}/{side}-*.json")):
        for run in json.load(open(path))["benchmarks"]:
            if run.get("run_type") != "iteration":
                continue
            name = run["run_name"]
            times.setdefault(name, []).append(run["real_time"])
            labels[name] = run.get("label", "")
            pixels[name] = run.get("pixels")
    return ({name: statistics.median(values) for name, values in times.items()}, labels, pixels)

earlier, earlierLabels, pixels = figures("earlier")
now, nowLabels, _ = figures("now")
print(f"matching, medians in ms of {rounds} rounds x 3 repetitions, cores {cores}, "
      f"earlier = {commit}")
print(f"{'figure':<34} {'earlier':>9} {'now':>9} {'earlier/now':>12}  vectors now")
for name in sorted(set(earlier) & set(now), key=lambda n: (n.split("/")[0], n)):
    print(f"{name:<34} {earlier[name]:9.2f} {now[name]:9.2f} {earlier[name] / now[name]:12.2f}"
          f"  {nowLabels[name]}")

def growth(medians, threads):
    points = [(math.log(pixels[name]), math.log(t)) for name, t in medians.items()
              if name.startswith("BM_BandLayoutSize/") and name.split("/")[2] == str(threads)]
    if len(points) < 2:
        return float("nan")
    mx = sum(p[0] for p in points) / len(points)
    my = sum(p[1] for p in points) / len(points)
    return (sum((x - mx) * (y - my) for x, y in points) /
            sum((x - mx) ** 2 for x, _ in points))

for threads in (1, 4):
    print(f"growth on {threads} thread{'s' if threads > 1 else ''}: time ~ pixels^"
          f"{growth(earlier, threads):.2f} earlier, pixels^{growth(now, threads):.2f} now")
EOF
