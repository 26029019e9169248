#!/usr/bin/env bash
# The picture threads, two ways.
#
# loop (default): the pass-1 loop on a DVD-sized clip on 1, 2, 4 and 8 cores: frames per second of
# the single-thread and the threaded loop, and how close the threaded loop comes to the most its
# structure allows (its anchors run one after the other: frames / the sum of the anchors' coding
# times). Each core count runs `repeats` times; the table shows the median and the spread
# (smallest - largest) of each figure, as the machine may be shared. "single CPU fps" is frames / the
# single-thread pass's CPU time, what it would reach on an idle core; the bound is measured in CPU
# time too; "bound on cores" is the smaller of cores x single CPU fps and the anchor bound.
#
# program: the whole encoder as a user runs it, on clips made with ffmpeg (test picture under
# temporal noise at 720x480, 720 frames, and 1920x1080, 150 frames, and a mix of a scrolling test
# picture, a fractal zoom and moving gradients at 720x480 that looks more like real video, `frames`
# frames), stored as Y4M so that reading them costs little beside the coding, GOPs of 15 with 2 B
# pictures. Per clip and mode: the wall
# seconds and peak memory of "-nosmp" on one core and of "-smp" and "-nosmp" on 1, 2, 4 and 8
# cores (taskset -c 0, 0-1, 0-3, 0-7), the runs of a clip alternating, `repeats` of each, medians;
# "speed-up" is -nosmp on one core / -smp on the cores, "vs nosmp" is -nosmp / -smp on the same
# cores. The streams of every -smp run are compared with the -nosmp stream (they must be the
# same bytes). The bound printed for comparison is what the pictures' order allows with equal
# coding times per picture: in a GOP of 15 with 2 B pictures the 5 anchors run one after the
# other and the last 2 B pictures after the last anchor, before the GOP's end: 15 / 6 = 2.5 on 3
# or more cores; on 2 cores at most 2 (15 pictures' work on 2 cores). Start-up (opening and
# indexing the clip, the first two GOPs read before coding) and the end of the run do not
# overlap with anything and lower what a whole run can reach.
#
#   bench/gopthreads.sh [loop] [build-dir] [repeats]            (defaults: <repo>/build, 5)
#   bench/gopthreads.sh program [build-dir] [repeats] [frames]  (defaults: <repo>/build, 3, 300)
#   (a whole run of the defaults takes about 15 minutes on an idle machine)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
scriptname=gopthreads
# shellcheck source=bench/scriptkit.sh
source "$root/bench/scriptkit.sh"

what=loop
if [[ ${1:-} == loop || ${1:-} == program ]]; then
  what=$1
  shift
fi
build=${1:-$root/build}

stat() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
  printf "%.2f (%.2f-%.2f)", v[int((NR + 1) / 2)], v[1], v[NR] }'; }
calc() { awk "BEGIN { printf \"$1\\n\", $2 }"; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "%.2f", v[int((NR + 1) / 2)] }'; }

if [[ $what == loop ]]; then
  repeats=${2:-5}
  bench=$build/bench/bench_gopthreads
  [[ -x $bench ]] || die "no $bench: build the target bench_gopthreads"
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
    printf '%-6s %-22s %-22s %-22s %-22s %-22s %-22s\n' "$cores" "$(stat "${single[@]}")" "$(stat "${cpu[@]}")" \
      "$(stat "${bound[@]}")" "$(stat "${cbound[@]}")" "$(stat "${threaded[@]}")" "$(stat "${ratio[@]}")"
  done
  exit 0
fi

repeats=${2:-3}
ostrel=$build/bin/ostrel
[[ -x $ostrel ]] || die "no encoder at $ostrel (build the project)"
command -v ffmpeg >/dev/null || die "ffmpeg is needed"
work=$(mktemp -d "${TMPDIR:-/tmp}/gopthreads.XXXXXX")
trap 'rm -rf "$work"' EXIT
printf '*DBPATH %s\n*LLPATH %s\n' "$work" "$work" >"$work/QV.ini"

makeclip() {  # name size rate
  local name=$1 size=$2 rate=$3 third=$((frames / 3))
  local src
  case $name in
    mix*)
      ffmpeg -v error -nostdin -y \
        -f lavfi -i "testsrc2=size=$size:rate=$rate,scroll=h=0.004:v=0.002" \
        -f lavfi -i "mandelbrot=size=$size:rate=$rate,noise=alls=6:allf=t" \
        -f lavfi -i "gradients=size=$size:rate=$rate:c0=0x2040c0:c1=0xe0a020:seed=22:speed=0.03,format=yuv420p,noise=alls=3:allf=t" \
        -filter_complex "[0:v]trim=end_frame=$third,format=yuv420p[a];[1:v]trim=end_frame=$third,format=yuv420p[b];
                         [2:v]trim=end_frame=$((frames - 2 * third)),format=yuv420p[c];[a][b][c]concat=n=3[out]" \
        -map "[out]" -f yuv4mpegpipe "$work/$name.y4m"
      ;;
    *)
      ffmpeg -v error -nostdin -y -f lavfi -i "testsrc2=size=$size:rate=$rate,noise=alls=8:allf=t" \
        -frames:v "$frames" -pix_fmt yuv420p -f yuv4mpegpipe "$work/$name.y4m"
      ;;
  esac
  echo "FFVideoSource(\"$work/$name.y4m\")" >"$work/$name.avs"
}

# One run: sets secs and mb (peak resident memory).
runone() {  # clip cpus smp out mode-options...
  local clip=$1 cpus=$2 smp=$3 out=$4 kb
  shift 4
  /usr/bin/time -o "$work/time" -f '%e %M' taskset -c "$cpus" "$ostrel" -ini "$work/QV.ini" -i "$work/$clip.avs" \
    -o "$out" -gop 15 2 -priority normal -silent -wait 0 "$smp" "$@" </dev/null >"$work/err" 2>&1 ||
    failwith "ostrel failed" "$work/err"
  read -r secs kb <"$work/time"
  mb=$((kb / 1024))
}

printf '%-12s %-28s %-6s %-14s %-14s %-9s %-9s %-10s %-10s %s\n' clip mode cores "nosmp s" "smp s" \
  speed-up "vs nosmp" "nosmp MB" "smp MB" bytes
# Clip, size, rate, frames (0: the frames argument); the modes, separated by ";".
for spec in "noise480 720x480 30000/1001 720 -cq 4" \
  "mix480 720x480 30000/1001 0 -cq 4;-b 2500 -maxbitrate 8000 -2pass" \
  "noise1080 1920x1080 25 150 -cq 4;-b 15000 -maxbitrate 25000 -2pass"; do
  read -r clip size rate n modes <<<"$spec"
  frames=${3:-300}
  ((n > 0)) && frames=$n
  echo "making $clip: $frames frames of $size ..." >&2
  makeclip "$clip" "$size" "$rate"
  IFS=';' read -ra modelist <<<"$modes"
  for mode in "${modelist[@]}"; do
    # shellcheck disable=SC2086
    declare -A t=() m=()
    for ((k = 0; k < repeats; ++k)); do
      for cores in 1 2 4 8; do
        cpus=0-$((cores - 1))
        for smp in -nosmp -smp; do
          # shellcheck disable=SC2086
          runone "$clip" "$cpus" "$smp" "$work/$smp-$cores.m2v" $mode
          t[$smp$cores]+="$secs " m[$smp$cores]+="$mb "
        done
        cmp -s "$work/-nosmp-$cores.m2v" "$work/-smp-$cores.m2v" || die "$clip $mode: -smp on $cores cores gives other bytes"
      done
    done
    # shellcheck disable=SC2086
    base=$(median ${t[-nosmp1]})
    for cores in 1 2 4 8; do
      # shellcheck disable=SC2086
      s=$(median ${t[-smp$cores]}) n=$(median ${t[-nosmp$cores]})
      # shellcheck disable=SC2086
      printf '%-12s %-28s %-6s %-14s %-14s %-9s %-9s %-10s %-10s %s\n' "$clip" "$mode" "$cores" \
        "$(stat ${t[-nosmp$cores]})" "$(stat ${t[-smp$cores]})" "$(calc '%.2f' "$base / $s")" \
        "$(calc '%.2f' "$n / $s")" "$(median ${m[-nosmp$cores]})" "$(median ${m[-smp$cores]})" \
        "$(command stat -c %s "$work/-smp-$cores.m2v")"
    done
    unset t m
  done
done
echo "bound (GOP 15, 2 B pictures, equal picture times): 2.5 on 3 or more cores, 2 on 2 cores"
