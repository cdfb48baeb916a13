#!/usr/bin/env bash
# The CAD writer's benchmark (bench/nc/cad/cadnc.cpp) on this tree and on an older commit in one run:
# both are built from the same benchmark source (with their own kernwerk for the server rows),
# run in turn, and each benchmark's median CPU time is printed with the ratio this/older (the
# target is at most 1.2). The first-call and server rows report CPU time as manual time.
# A benchmark, not a test: run by hand, as root for the server rows (they need a network
# namespace), `bash bench/nc/cad/cadnc_vs_old.sh [COMMIT]` (default a4db78e).
# The older commit is built in OLD_DIR (default /tmp/cadnc-old) from `git archive`, with JOBS jobs;
# this tree in NEW_BUILD (default build-bench; one configured already, with the benchmarks on, is
# only built); FILTER picks benchmarks (a --benchmark_filter regex), REPS sets the repetitions.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
COMMIT=${1:-a4db78e}
OLD_DIR=${OLD_DIR:-/tmp/cadnc-old}
JOBS=${JOBS:-2}
REPS=${REPS:-5}
FILTER=${FILTER:-.}
NEW_BUILD=${NEW_BUILD:-$root/build-bench}

configure() {  # source dir, build dir; a build dir configured already is only built
  [ -f "$2/CMakeCache.txt" ] || cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release -DWERKKALK_BENCH=ON \
    -DWERKKALK_TESTS=OFF -DWERKKALK_DESKTOP=OFF >/dev/null
  cmake --build "$2" -j "$JOBS" --target bench_cadnc kernwerk >/dev/null
}

if [ ! -x "$OLD_DIR/build/bench/bench_cadnc" ]; then
  rm -rf "$OLD_DIR/src"
  mkdir -p "$OLD_DIR/src"
  git -C "$root" archive "$COMMIT" | tar -x -C "$OLD_DIR/src"
fi
cp "$here/cadnc.cpp" "$OLD_DIR/src/bench/cadnc.cpp"
configure "$OLD_DIR/src" "$OLD_DIR/build"
configure "$root" "$NEW_BUILD"

run() {  # binary, output file
  "$1" --benchmark_filter="$FILTER" --benchmark_repetitions="$REPS" --benchmark_report_aggregates_only=true --benchmark_format=json >"$2" 2>/dev/null
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
run "$OLD_DIR/build/bench/bench_cadnc" "$work/old1.json"
run "$NEW_BUILD/bench/bench_cadnc" "$work/new1.json"
run "$OLD_DIR/build/bench/bench_cadnc" "$work/old2.json"
run "$NEW_BUILD/bench/bench_cadnc" "$work/new2.json"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "$work" <<'EOF'
import json, sys, statistics
work = sys.argv[1]
def medians(names):
    out = {}
    for n in names:
        for b in json.load(open(f"{work}/{n}.json"))["benchmarks"]:
            # One repetition has no aggregates: its one row is the value.
            if b.get("aggregate_name") == "median" or b.get("repetitions") == 1:
                # Manual time is the CPU time the fresh process or the server reported.
                t = b["real_time"] if b["run_name"].endswith("/manual_time") else b["cpu_time"]
                out.setdefault(b["run_name"], []).append(t)
    return {k: statistics.median(v) for k, v in out.items()}
old, new = medians(["old1", "old2"]), medians(["new1", "new2"])
print(f"{'benchmark':64} {'older ms':>10} {'this ms':>10} {'this/older':>10}")
for name in old:
    print(f"{name:64} {old[name]:10.1f} {new[name]:10.1f} {new[name] / old[name]:10.2f}")
EOF
