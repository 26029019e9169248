#!/usr/bin/env bash
# The pass-1 loop on a DVD-sized clip on 1, 2, 4 and 8 cores: frames per second of the
# single-thread and the threaded loop, and how close the threaded loop comes to the most its
# structure allows (its anchors run one after the other: frames / the sum of the anchors' coding
# times). Each core count runs `repeats` times; the table shows the median and the spread
# (smallest - largest) of each figure, as the machine may be shared. "single CPU fps" is frames / the
# single-thread pass's CPU time, what it would reach on an idle core; the bound is measured in CPU
# time too; "bound on cores" is the smaller of cores x single CPU fps and the anchor bound.
#
#   bench/gopthreads.sh [build-dir] [repeats]   (defaults: <repo>/build, 5)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
repeats=${2:-5}
bench=$build/bench/bench_gopthreads
[[ -x $bench ]] || { echo "no $bench: build the target bench_gopthreads" >&2; exit 1; }

printf '%-6s %-22s %-22s %-22s %-22s %-22s %-22s\n' cores "single fps" "single CPU fps" "anchor bound fps" \
  "bound on cores fps" "threaded fps" "threaded/bound"
for cores in 1 2 4 8; do
  cpus=0-$((cores - 1))
  single=() cpu=() threaded=() bound=() cbound=() ratio=()
  for ((k = 0; k < repeats; ++k)); do
    out=$(taskset -c "$cpus" "$bench" --benchmark_format=json 2>/dev/null)
    # One line of figures: single fps, CPU fps, anchor bound; threaded fps, bound on the cores, ratio.
    read -r a b c d e f < <(python3 -c '
import json, sys
runs = {r["name"].split("/")[0]: r for r in json.load(sys.stdin)["benchmarks"]}
s, t = runs["BM_pass1_single"], runs["BM_pass1_threaded"]
print(s["fps"], s["cpu_fps"], s["bound_fps"], t["fps"], t["cores_bound_fps"], t["of_bound"])' <<<"$out")
    single+=("$a") cpu+=("$b") bound+=("$c") threaded+=("$d") cbound+=("$e") ratio+=("$f")
  done
  stat() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
    printf "%.2f (%.2f-%.2f)", v[int((NR + 1) / 2)], v[1], v[NR] }'; }
  printf '%-6s %-22s %-22s %-22s %-22s %-22s %-22s\n' "$cores" "$(stat "${single[@]}")" "$(stat "${cpu[@]}")" \
    "$(stat "${bound[@]}")" "$(stat "${cbound[@]}")" "$(stat "${threaded[@]}")" "$(stat "${ratio[@]}")"
done
