#!/usr/bin/env bash
# Constant quality with a maximum bitrate with and without forced quantisers: the whole encoder,
# "-cq_maxbitrate 4 -maxbitrate 8000", on
#   - a CIF test picture under temporal noise (100 frames, "noise=alls=40" and a noisier
#     "alls=80"), forced with "*QPFORCE 20 40 2" and "*QBFORCE 50 70 2";
#   - a 720x576 test picture under temporal and uniform noise (150 frames, "noise=alls=25:
#     allf=t+u"), forced with "*QPFORCE 20 60 2", "*QBFORCE 40 100 2" and "*QIFORCE 0 149 3"
#     ("forced"), and with "*QBFORCE 99 99 2" and "*QIFORCE 100 100 3" alone ("open": an open
#     GOP's I picture and the B picture before it).
# Per clip and settings: the median wall seconds of `repeats` runs, the time over the run without
# the lines, the attempts of every GOP that the log notes as kept ("attempt N kept") and the GOPs
# that reached the redo bound (there should be none). Forced pictures take far more bits than the
# maximum allows, so the GOPs that hold them raise the other pictures and are kept once a redo
# would change nothing; the GOPs without forced pictures should cost what they cost without the
# lines, and no forced run should take more than about three times as long.
#
#   bench/forcedq.sh [build-dir] [repeats]   (defaults: <repo>/build, 5; a few minutes)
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
# The forced lines of each settings name, one line a "|".
declare -A lines=(
  [cif]='*QPFORCE 20 40 2|*QBFORCE 50 70 2'
  [forced]='*QPFORCE 20 60 2|*QBFORCE 40 100 2|*QIFORCE 0 149 3'
  [open]='*QBFORCE 99 99 2|*QIFORCE 100 100 3'
)
for name in "${!lines[@]}"; do
  cp "$work/plain.ini" "$work/$name.ini"
  tr '|' '\n' <<<"${lines[$name]}" >>"$work/$name.ini"
done

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "%.2f", v[int((NR + 1) / 2)] }'; }

printf '%-8s %-8s %-10s %-8s %-8s %s\n' clip lines "median s" "x plain" "at bound" "kept attempts by GOP"
# clip, frames, ffmpeg source, the settings names with forced lines
for clipdef in "noise40 100 testsrc2=size=352x288:rate=25,noise=alls=40:allf=t cif" \
  "noise80 100 testsrc2=size=352x288:rate=25,noise=alls=80:allf=t cif" \
  "pal25 150 testsrc2=size=720x576:rate=25,noise=alls=25:allf=t+u forced open"; do
  read -r clip frames source forced <<<"$clipdef"
  ffmpeg -v error -nostdin -y -f lavfi -i "$source" -frames:v "$frames" -pix_fmt yuv420p -f yuv4mpegpipe "$work/$clip.y4m"
  echo "FFVideoSource(\"$work/$clip.y4m\")" >"$work/$clip.avs"
  plain=
  for settings in plain $forced; do
    times=()
    for ((k = 0; k < repeats; ++k)); do
      rm -f "$work/$clip.log"
      /usr/bin/time -o "$work/time" -f '%e' "$ostrel" -ini "$work/$settings.ini" -i "$work/$clip.avs" \
        -o "$work/$clip-$settings.m2v" -log "$work/$clip.log" -cq_maxbitrate 4 -maxbitrate 8000 \
        -priority normal -silent -wait 0 </dev/null >"$work/err" 2>&1 || failwith "ostrel failed" "$work/err"
      times+=("$(cat "$work/time")")
    done
    secs=$(median "${times[@]}")
    [[ $settings == plain ]] && plain=$secs
    kept=$(sed -n 's/^ \*\*\* INFO, GOP \([0-9]*\): attempt \([0-9]*\) kept.*/\1:\2/p' "$work/$clip.log" | tr '\n' ' ')
    bound=$(sed -n 's/^ \*\*\* INFO, GOP \([0-9]*\): redo bound .*/\1/p' "$work/$clip.log" | tr '\n' ' ')
    printf '%-8s %-8s %-10s %-8s %-8s %s\n' "$clip" "$settings" "$secs" \
      "$(awk "BEGIN { printf \"%.1f\", $secs / $plain }")" "${bound:--}" "${kept:--}"
  done
done
