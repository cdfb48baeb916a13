#!/usr/bin/env bash
# The check and the explainer on a 1,000,000-line program (bench/nc/readers/nc_tools.cpp) on this tree and on
# an older commit in one run: both are built from the same benchmark source, run in turn ROUNDS
# times, and each benchmark's median CPU time is printed with the ratio this/older (the target is
# at most 1.05).
# A benchmark, not a test: run by hand, `bash bench/nc/readers/nc_tools_vs_old.sh [COMMIT]` (default f4b2efd).
# The older commit is built in OLD_DIR (default /tmp/nc-tools-old) from `git archive`, with JOBS
# jobs; this tree in NEW_BUILD (default build-bench; one configured already, with the benchmarks
# on, is only built); FILTER picks benchmarks (a --benchmark_filter regex), REPS sets the
# repetitions of each round.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
COMMIT=${1:-f4b2efd}
OLD_DIR=${OLD_DIR:-/tmp/nc-tools-old}
JOBS=${JOBS:-2}
REPS=${REPS:-3}
ROUNDS=${ROUNDS:-5}
FILTER=${FILTER:-1MLines}
NEW_BUILD=${NEW_BUILD:-$root/build-bench}

configure() {  # source dir, build dir; a build dir configured already is only built
  [ -f "$2/CMakeCache.txt" ] || cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release -DWERKKALK_BENCH=ON \
    -DWERKKALK_TESTS=OFF -DWERKKALK_DESKTOP=OFF >/dev/null
  cmake --build "$2" -j "$JOBS" --target bench_nc_tools >/dev/null
}

if [ ! -d "$OLD_DIR/src" ]; then
  mkdir -p "$OLD_DIR/src"
  git -C "$root" archive "$COMMIT" | tar -x -C "$OLD_DIR/src"
fi
cp "$here/nc_tools.cpp" "$here/nc_program.hpp" "$OLD_DIR/src/bench/"
configure "$OLD_DIR/src" "$OLD_DIR/build"
configure "$root" "$NEW_BUILD"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for r in $(seq 1 "$ROUNDS"); do
  for side in old new; do
    bin="$NEW_BUILD/bench/bench_nc_tools"
    [ "$side" = old ] && bin="$OLD_DIR/build/bench/bench_nc_tools"
    "$bin" --benchmark_filter="$FILTER" --benchmark_repetitions="$REPS" --benchmark_report_aggregates_only=true \
      --benchmark_format=json >"$work/$side$r.json" 2>/dev/null
  done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "$work" "$ROUNDS" <<'PY'
import json, sys, statistics
work, rounds = sys.argv[1], int(sys.argv[2])
def medians(side):
    out = {}
    for r in range(1, rounds + 1):
        for b in json.load(open(f"{work}/{side}{r}.json"))["benchmarks"]:
            if b.get("aggregate_name") == "median" or b.get("repetitions") == 1:
                out.setdefault(b["run_name"], []).append(b["cpu_time"])
    return out
old, new = medians("old"), medians("new")
print(f"{'benchmark':32} {'older ms':>10} {'this ms':>10} {'this/older':>10}  per round")
for name in old:
    o, n = statistics.median(old[name]), statistics.median(new[name])
    rounds_ratio = " ".join(f"{b / a:.3f}" for a, b in zip(old[name], new[name]))
    print(f"{name:32} {o:10.1f} {n:10.1f} {n / o:10.3f}  {rounds_ratio}")
PY
