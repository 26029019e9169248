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
    out=$(taskset -c "$cpus" "$bench" --benchmark_format=csv 2>/dev/null)
    # The csv columns: name,iterations,real_time,cpu_time,time_unit,...; the counters follow by name.
    header=$(grep '^name,' <<<"$out")
    col() { awk -F, -v h="$header" -v want="$1" -v row="$2" '
      BEGIN { n = split(h, names, ","); for (i = 1; i <= n; ++i) if (names[i] == want) c = i }
      $1 ~ row { print $c }' <<<"$out"; }
    single+=("$(col fps single)") cpu+=("$(col cpu_fps single)") bound+=("$(col bound_fps single)")
    threaded+=("$(col fps threaded)") cbound+=("$(col cores_bound_fps threaded)") ratio+=("$(col of_bound threaded)")
  done
  stat() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
    printf "%.2f (%.2f-%.2f)", v[int((NR + 1) / 2)], v[1], v[NR] }'; }
  printf '%-6s %-22s %-22s %-22s %-22s %-22s %-22s\n' "$cores" "$(stat "${single[@]}")" "$(stat "${cpu[@]}")" \
    "$(stat "${bound[@]}")" "$(stat "${cbound[@]}")" "$(stat "${threaded[@]}")" "$(stat "${ratio[@]}")"
done
