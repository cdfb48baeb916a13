#!/usr/bin/env bash
# The G-code reader against LinuxCNC's rs274 on the same generated 1,000,000-line program, in
# the same run: 7 runs of ours (each its own process), their median and the slowest over the
# fastest; 3 runs of rs274 and their median; the ratio. Prints the machine's load with it.
# Every run must give the same segments, those the reader has always given for this program.
# A benchmark, not a test: run by hand (`bash bench/nc/readers/gcode_vs_rs274.sh [path/to/bench_gcode_parse]`).
# rs274 comes with Debian's linuxcnc-uspace; without it, or with RS274=0, only our side is
# measured and set against the 3350 ms measured earlier.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
BENCH=$(readlink -f "${1:-$here/../../../build-bench/bench/bench_gcode_parse}")
RUNS=${RUNS:-7}
RS274=${RS274:-1}
# Segments and digest of the generated program as the reader reads it (its first moves come from
# where the program has not yet said, and draw nothing).
EXPECTED="987996 78a61c129df9c469"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$BENCH" --program "$work/bench.ngc"
# rs274 looks every tool up in its tool table.
for t in $(seq 1 100); do echo "T$t P$t D6.0 ;"; done >"$work/tools.tbl"
echo "program: $(wc -l <"$work/bench.ngc") lines, $(stat -c %s "$work/bench.ngc") bytes; load: $(cut -d' ' -f1-3 /proc/loadavg)"

median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

# Each run also tells its CPU time (user and kernel), minor page faults, how often it was put
# off a core, and the time of a fixed probe right after the parse: a slow run with a slow probe
# or many preemptions met a busy machine.
ours=()
probes=()
details=()
for _ in $(seq "$RUNS"); do
  read -r ms segments digest _ user _ sys _ faults _ preempted _ probe < <("$BENCH" --parse "$work/bench.ngc")
  if [ "$segments $digest" != "$EXPECTED" ]; then
    echo "segments differ: $segments $digest, expected $EXPECTED"
    exit 1
  fi
  ours+=("$ms")
  probes+=("$probe")
  details+=("$ms:$user/$sys/$faults/$preempted")
done
ours_med=$(printf '%s\n' "${ours[@]}" | median)
spread=$(printf '%s\n' "${ours[@]}" | sort -n | awk 'NR==1{lo=$1} {hi=$1} END {printf "%.2f", hi/lo}')
echo "runs (wall ms: user ms/sys ms/faults/preempted): ${details[*]}"
echo "segments: $EXPECTED in every run, as ever"
probe_spread=$(printf '%s\n' "${probes[@]}" | sort -n | awk 'NR==1{lo=$1} {hi=$1} END {printf "%.2f", hi/lo}')
# Each run's time over its probe's: what is left of the spread once the machine's speed at the
# time is taken out.
paired=$(paste -d' ' <(printf '%s\n' "${ours[@]}") <(printf '%s\n' "${probes[@]}") |
  awk '{print $1 / $2}' | sort -n | awk 'NR==1{lo=$1} {hi=$1} END {printf "%.2f", hi/lo}')
echo "machine: fixed probe ${probes[*]} ms; slowest/fastest $probe_spread; runs over their probes: slowest/fastest $paired"
echo "ours: ${ours[*]} ms; median $ours_med ms; slowest/fastest $spread (target <= 1.5); load: $(cut -d' ' -f1-3 /proc/loadavg)"

if [ "$RS274" != 0 ] && command -v rs274 >/dev/null 2>&1; then
  theirs=()
  for _ in 1 2 3; do
    start=$(date +%s%N)
    rs274 -t "$work/tools.tbl" -g "$work/bench.ngc" /dev/null </dev/null >"$work/rs274.log" 2>&1 ||
      { echo "rs274 failed:"; tail -3 "$work/rs274.log"; exit 1; }
    theirs+=("$(( ($(date +%s%N) - start) / 1000000 ))")
  done
  theirs_med=$(printf '%s\n' "${theirs[@]}" | median)
  echo "rs274: ${theirs[*]} ms; median $theirs_med ms"
  awk -v a="$theirs_med" -v b="$ours_med" 'BEGIN {printf "ratio: %.1f times faster than rs274 (target >= 20)\n", a / b}'
else
  echo "rs274: not run (RS274=0) or not installed (apt-get install linuxcnc-uspace); ours against 3350 ms measured earlier:"
  awk -v b="$ours_med" 'BEGIN {printf "ratio: %.1f (target >= 20)\n", 3350 / b}'
fi
