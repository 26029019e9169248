#!/usr/bin/env bash
# Constant quality with a maximum bitrate with and without forced quantisers: the whole encoder on
# a CIF test picture under temporal noise (100 frames, "noise=alls=40" and a noisier "alls=80"),
# "-cq_maxbitrate 4 -maxbitrate 8000", once without forced lines and once with "*QPFORCE 20 40 2"
# and "*QBFORCE 50 70 2". Per clip and settings: the median wall seconds of `repeats` runs, the
# forced run's time over the plain run's, and the attempts of every GOP that the log notes as kept
# ("attempt N kept"). Forced pictures take far more bits than the maximum allows, so the GOPs that
# hold them raise the other pictures to 31 and are kept there; the GOPs without forced pictures
# should cost what they cost without the lines.
#
#   bench/forcedq.sh [build-dir] [repeats]   (defaults: <repo>/build, 5; about a minute)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
scriptname=forcedq
# shellcheck source=bench/scriptkit.sh
source "$root/bench/scriptkit.sh"

[[ ${1:-} == -h || ${1:-} == --help ]] && { usage; exit 0; }
build=${1:-$root/build}
repeats=${2:-5}
ostrel=$build/bin/ostrel
[[ -x $ostrel ]] || die "no encoder at $ostrel (build the project)"
command -v ffmpeg >/dev/null || die "ffmpeg is needed"
work=$(mktemp -d "${TMPDIR:-/tmp}/forcedq.XXXXXX")
trap 'rm -rf "$work"' EXIT

printf '*DBPATH %s\n*LLPATH %s\n' "$work" "$work" >"$work/plain.ini"
cp "$work/plain.ini" "$work/forced.ini"
printf '*QPFORCE 20 40 2\n*QBFORCE 50 70 2\n' >>"$work/forced.ini"

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "%.2f", v[int((NR + 1) / 2)] }'; }

printf '%-8s %-8s %-10s %-8s %s\n' clip lines "median s" "x plain" "kept attempts by GOP"
for clipdef in "noise40 40" "noise80 80"; do
  read -r clip strength <<<"$clipdef"
  ffmpeg -v error -nostdin -y -f lavfi -i "testsrc2=size=352x288:rate=25,noise=alls=$strength:allf=t" \
    -frames:v 100 -pix_fmt yuv420p -f yuv4mpegpipe "$work/$clip.y4m"
  echo "FFVideoSource(\"$work/$clip.y4m\")" >"$work/$clip.avs"
  plain=
  for lines in plain forced; do
    times=()
    for ((k = 0; k < repeats; ++k)); do
      rm -f "$work/$clip.log"
      /usr/bin/time -o "$work/time" -f '%e' "$ostrel" -ini "$work/$lines.ini" -i "$work/$clip.avs" \
        -o "$work/$clip-$lines.m2v" -log "$work/$clip.log" -cq_maxbitrate 4 -maxbitrate 8000 \
        -priority normal -silent -wait 0 </dev/null >"$work/err" 2>&1 || failwith "ostrel failed" "$work/err"
      times+=("$(cat "$work/time")")
    done
    secs=$(median "${times[@]}")
    [[ $lines == plain ]] && plain=$secs
    kept=$(sed -n 's/^ \*\*\* INFO, GOP \([0-9]*\): attempt \([0-9]*\) kept.*/\1:\2/p' "$work/$clip.log" | tr '\n' ' ')
    printf '%-8s %-8s %-10s %-8s %s\n' "$clip" "$lines" "$secs" "$(awk "BEGIN { printf \"%.1f\", $secs / $plain }")" \
      "${kept:--}"
  done
done
