#!/usr/bin/env bash
# The adaptive-matrix library against the plain matrices at equal bitrate: every clip is coded
# two-pass at each average bitrate of a list twice, once with the encoder's matrices as they are
# and once with *ADAPTIVEMATRIX and a "matrix.dll", and each stream's bitrate, Y-PSNR and SSIM
# (luma and all planes) against the source are printed side by side with the differences; with
# two or more bitrates also the differences at equal bitrate, the plain streams' figures
# interpolated at each adaptive stream's own bitrate.
#
#   bench/adaptmatrix.sh [options]
#
#   -b, --build DIR       build folder holding bin/ostrel and bin/matrix.dll (default: <repo>/build)
#   -l, --library FILE    the library to measure (default: the build's bin/matrix.dll)
#   -r, --rates LIST      average bitrates in kbit/s, comma-separated (default: 500,1000)
#   -s, --size WxH        picture size of the generated clips (default: 352x288, at 25 fps)
#   -t, --seconds N       clip length in seconds (default: 6)
#   -c, --clips LIST      which clips, comma-separated, of dark, dim, smooth, plain, busy
#                         (default: all five)
#   -k, --keep            keep the work folder (clips, streams, logs) and say where it is
#   -h, --help            this text
#
# The clips (lavfi sources with fixed seeds, stored losslessly), all of the scrolling test
# picture (sharp graphics, text, a moving gradient):
#   dark      at a fifth of its contrast above black, under light fresh grain
#   dim       at a quarter of its contrast above black, clean (dark, flat areas that band)
#   smooth    blurred, clean (bright, smooth areas that band)
#   plain     as it is
#   busy      under fresh grain (bright and busy everywhere)
# The library gets each GOP's activity index (how much the pictures change) and mean luminance
# from the encoder; the clips span both. The maximum bitrate is three times the average, so that
# the two-pass plan and not the maximum decides the bits.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
library=
rates=500,1000
size=352x288
seconds=6
clips=dark,dim,smooth,plain,busy
keep=0

scriptname=adaptmatrix
# shellcheck source=bench/scriptkit.sh
source "$root/bench/scriptkit.sh"

while [ $# -gt 0 ]; do
  case "$1" in
    -b|--build) build=${2:?}; shift 2 ;;
    -l|--library) library=${2:?}; shift 2 ;;
    -r|--rates) rates=${2:?}; shift 2 ;;
    -s|--size) size=${2:?}; shift 2 ;;
    -t|--seconds) seconds=${2:?}; shift 2 ;;
    -c|--clips) clips=${2:?}; shift 2 ;;
    -k|--keep) keep=1; shift ;;
    -h|--help) usage; exit 0 ;;
    *) usage >&2; die "unknown option: $1" ;;
  esac
done

[[ "$rates" =~ ^[1-9][0-9]*(,[1-9][0-9]*)*$ ]] || die "--rates takes bitrates in kbit/s, like 500,1000"
[[ "$size" =~ ^[1-9][0-9]*x[1-9][0-9]*$ ]] || die "--size takes WxH, like 352x288"
[[ "$seconds" =~ ^[1-9][0-9]*$ ]] || die "--seconds takes a whole number of seconds"
IFS=, read -ra ratelist <<<"$rates"
IFS=, read -ra cliplist <<<"$clips"
for c in "${cliplist[@]}"; do
  case "$c" in dark|dim|smooth|plain|busy) ;; *) die "unknown clip: $c" ;; esac
done
exe="$build/bin/Ostrel_026.exe"
[ -x "$exe" ] || die "no encoder at $exe (build the project, or name its build with --build)"
[ -n "$library" ] || library="$build/bin/matrix.dll"
[ -f "$library" ] || die "no library at $library"
for tool in ffmpeg ffprobe; do
  command -v "$tool" >/dev/null || die "$tool is needed"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/adaptmatrix.XXXXXX")
if [ "$keep" = 1 ]; then
  trap 'echo "work folder kept: $work" >&2' EXIT
else
  trap 'rm -rf "$work"' EXIT
fi

# The encoder looks for "matrix.dll" in its own folder only: a program folder of this run with a
# copy of the program, its script server and the library to measure.
prog="$work/prog"
mkdir -p "$prog"
cp "$exe" "$prog/Ostrel_026.exe"
ln -s "$build/bin/avisynth.dll" "$prog/avisynth.dll"
ln -s "$(realpath "$library")" "$prog/matrix.dll"
printf '*DBPATH %s\n*LLPATH %s\n' "$work" "$work" >"$work/QV.ini"
printf '*DBPATH %s\n*LLPATH %s\n*ADAPTIVEMATRIX\n' "$work" "$work" >"$work/QV-adaptive.ini"

rate=25
frames=$((seconds * rate))
calc() { awk "BEGIN { printf \"$1\n\", $2 }"; }

# The lavfi source of a clip.
clipsource() {
  local pic="testsrc2=size=$size:rate=$rate,scroll=h=0.003:v=0.002"
  case "$1" in
    dark) echo "$pic,lutyuv=y='16+(val-16)/5',noise=alls=2:allf=t:all_seed=5" ;;
    dim) echo "$pic,lutyuv=y='16+(val-16)/4'" ;;
    smooth) echo "$pic,gblur=sigma=3" ;;
    plain) echo "$pic" ;;
    busy) echo "$pic,noise=alls=8:allf=t:all_seed=3" ;;
  esac
}

# "kbit/s Y-PSNR SSIM-Y SSIM-All" of a stream against its source, in display order: an
# elementary stream carries no time stamps for its reordered pictures, so both inputs are
# renumbered 0, 1, 2, ... first.
measure() {  # stream source prefix
  local stream=$1 src=$2 pre=$3 renumber='settb=AVTB,setpts=N/FRAME_RATE/TB'
  local got
  got=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
    -of default=nw=1:nk=1 "$stream")
  [ "$got" = "$frames" ] || die "$stream: $got frames decoded, $frames expected"
  ffmpeg -nostdin -hide_banner -nostats -i "$stream" -i "$src" -filter_complex \
    "[0:v]$renumber,split[d1][d2];[1:v]$renumber,split[s1][s2];[d1][s1]psnr;[d2][s2]ssim" \
    -f null - 2>"$pre.metrics.log" || failwith "metrics failed" "$pre.metrics.log"
  local py sy sa kb
  py=$(sed -n 's/.*PSNR y:\([0-9.inf]*\) .*/\1/p' "$pre.metrics.log")
  sy=$(sed -n 's/.*SSIM Y:\([0-9.]*\) .*/\1/p' "$pre.metrics.log")
  sa=$(sed -n 's/.*SSIM .* All:\([0-9.]*\) .*/\1/p' "$pre.metrics.log")
  [ -n "$py" ] && [ -n "$sy" ] && [ -n "$sa" ] || failwith "no PSNR or SSIM" "$pre.metrics.log"
  kb=$(calc '%.1f' "$(stat -c %s "$stream") * 8 * $rate / $frames / 1000")
  echo "$kb $py $sy $sa"
}

# Adaptive minus plain at the adaptive stream's own bitrate: the plain streams' Y-PSNR, luma SSIM
# and SSIM, each taken as linear in log(bitrate) between the two plain points around that bitrate
# (the two nearest beyond the ends), subtracted from the adaptive stream's. Prints
# "dPSNR-Y dSSIM-Y dSSIM".
atequal() {  # "kbit/s psnr ssimy ssim;..." of the plain streams, then one adaptive point
  awk -v pts="$1" -v pt="$2" 'BEGIN {
    n = split(pts, p, ";"); m = 0
    for (i = 1; i <= n; ++i) if (split(p[i], f, " ") == 4) { ++m; for (j = 1; j <= 4; ++j) v[m, j] = f[j] }
    for (i = 1; i < m; ++i)  # by bitrate
      for (j = i + 1; j <= m; ++j) if (v[j, 1] < v[i, 1]) for (k = 1; k <= 4; ++k) { t = v[i, k]; v[i, k] = v[j, k]; v[j, k] = t }
    split(pt, a, " ")
    lo = 1
    while (lo < m - 1 && v[lo + 1, 1] < a[1]) ++lo
    x = (log(a[1]) - log(v[lo, 1])) / (log(v[lo + 1, 1]) - log(v[lo, 1]))
    for (k = 2; k <= 4; ++k) d[k] = a[k] - (v[lo, k] + x * (v[lo + 1, k] - v[lo, k]))
    printf "%+.2f %+.4f %+.4f\n", d[2], d[3], d[4]
  }'
}

rows=()
equal=()
for clip in "${cliplist[@]}"; do
  plainpts=""
  adaptpts=()
  src="$work/$clip.mkv"
  echo "making clip $clip: $frames frames at $size ..." >&2
  ffmpeg -v error -nostdin -y -f lavfi -i "$(clipsource "$clip")" -frames:v "$frames" \
    -pix_fmt yuv420p -c:v ffv1 "$src" || die "could not make clip $clip"
  echo "FFVideoSource(\"$src\")" >"$work/$clip.avs"
  for kb in "${ratelist[@]}"; do
    declare -A got=()
    for kind in plain adaptive; do
      ini="$work/QV.ini"
      [ "$kind" = adaptive ] && ini="$work/QV-adaptive.ini"
      out="$work/$clip-$kb-$kind.m2v"
      echo "$clip: two-pass $kb kbit/s, $kind matrices ..." >&2
      "$prog/Ostrel_026.exe" -ini "$ini" -i "$work/$clip.avs" -o "$out" -b "$kb" \
        -maxbitrate $((3 * kb)) -gop 12 2 -priority normal -silent -wait 0 -log "${out%.m2v}.log" \
        </dev/null >"${out%.m2v}.out" 2>&1 || failwith "ostrel failed" "${out%.m2v}.out" "${out%.m2v}.log"
      got[$kind]=$(measure "$out" "$src" "${out%.m2v}")
    done
    read -r pk pp psy psa <<<"${got[plain]}"
    read -r ak ap asy asa <<<"${got[adaptive]}"
    rows+=("$(printf '%-9s %6s | %7.1f %7.2f %7.4f %7.4f | %7.1f %7.2f %7.4f %7.4f | %+6.1f%% %+6.2f %+7.4f %+7.4f' \
      "$clip" "$kb" "$pk" "$pp" "$psy" "$psa" "$ak" "$ap" "$asy" "$asa" \
      "$(calc '%.2f' "($ak - $pk) * 100 / $pk")" "$(calc '%.3f' "$ap - $pp")" \
      "$(calc '%.5f' "$asy - $psy")" "$(calc '%.5f' "$asa - $psa")")")
    plainpts+="${got[plain]};"
    adaptpts+=("$kb ${got[adaptive]}")
  done
  if [ "${#ratelist[@]}" -ge 2 ]; then
    for pt in "${adaptpts[@]}"; do
      read -r kb ak ap asy asa <<<"$pt"
      read -r dp dsy dsa <<<"$(atequal "$plainpts" "$ak $ap $asy $asa")"
      equal+=("$(printf '%-9s %6s | %7.1f | %7s %7s %7s' "$clip" "$kb" "$ak" "$dp" "$dsy" "$dsa")")
    done
  fi
done

echo
printf '%-9s %6s | %-31s | %-31s | %s\n' "" "" "plain matrices" "adaptive matrices" \
  "adaptive - plain"
printf '%-9s %6s | %7s %7s %7s %7s | %7s %7s %7s %7s | %7s %6s %7s %7s\n' clip target \
  kbit/s PSNR-Y SSIM-Y SSIM kbit/s PSNR-Y SSIM-Y SSIM kbit/s PSNR-Y SSIM-Y SSIM
printf '%s\n' "${rows[@]}"
if [ "${#equal[@]}" -gt 0 ]; then
  echo
  echo "adaptive - plain at equal bitrate (the plain streams interpolated in log bitrate):"
  printf '%-9s %6s | %7s | %7s %7s %7s\n' clip target kbit/s PSNR-Y SSIM-Y SSIM
  printf '%s\n' "${equal[@]}"
fi
echo
echo "two-pass, GOP 12 with 2 B pictures, maximum bitrate three times the average; $frames frames"
echo "at $size, 25 fps; library $(realpath "$library"); PSNR and SSIM in display order against"
echo "the lossless source"
