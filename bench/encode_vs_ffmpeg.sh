#!/usr/bin/env bash
# Encodes one generated clip with our encoder at constant quality and with ffmpeg's mpeg2video
# encoder at the same average bitrate, then prints time, speed, size, PSNR and SSIM of both side
# by side.
#
#   bench/encode_vs_ffmpeg.sh [options]
#
#   -b, --build DIR           build folder holding bin/ostrel (default: <repo>/build)
#   -q, --cq Q                our constant quality, 1..31 (default: 4)
#   -s, --size pal|ntsc|both  720x576 at 25 fps, 720x480 at 29.97 fps, or both (default: pal)
#   -t, --seconds N           clip length in seconds (default: 10)
#   -j, --ffmpeg-threads LIST ffmpeg encoder threads, comma-separated, one row each; 0 lets
#                             ffmpeg choose (default: 1, as our constant-quality pass is one thread)
#   -c, --cpus LIST           run both encoders under `taskset -c LIST` (default: no pinning)
#   -k, --keep                keep the work folder (clips, streams, logs) and say where it is
#   -h, --help                this text
#
# Seconds are wall-clock time of the whole encoder run (start-up, reading and decoding the
# lossless source, coding, writing); fps is frames / seconds. Bitrates come from the stream sizes.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
cq=4
sizes=pal
seconds=10
ffthreads=1
cpus=
keep=0

usage() { sed -n '2,/^set -euo/{/^#/{s/^# \{0,1\}//;p}}' "$0"; }
die() { echo "encode_vs_ffmpeg: $*" >&2; exit 1; }
# Shows the logs that exist, then stops with the message.
failwith() {  # message log...
  local msg=$1 log
  shift
  for log in "$@"; do
    [ -s "$log" ] && cat "$log" >&2
  done
  die "$msg"
}

while [ $# -gt 0 ]; do
  case "$1" in
    -b|--build) build=${2:?}; shift 2 ;;
    -q|--cq) cq=${2:?}; shift 2 ;;
    -s|--size) sizes=${2:?}; shift 2 ;;
    -t|--seconds) seconds=${2:?}; shift 2 ;;
    -j|--ffmpeg-threads) ffthreads=${2:?}; shift 2 ;;
    -c|--cpus) cpus=${2:?}; shift 2 ;;
    -k|--keep) keep=1; shift ;;
    -h|--help) usage; exit 0 ;;
    *) usage >&2; die "unknown option: $1" ;;
  esac
done

case "$sizes" in
  pal|ntsc) ;;
  both) sizes="pal ntsc" ;;
  *) die "--size takes pal, ntsc or both" ;;
esac
[[ "$seconds" =~ ^[1-9][0-9]*$ ]] || die "--seconds takes a whole number of seconds"
[[ "$ffthreads" =~ ^[0-9]+(,[0-9]+)*$ ]] || die "--ffmpeg-threads takes numbers like 1 or 1,0"
ostrel="$build/bin/ostrel"
[ -x "$ostrel" ] || die "no encoder at $ostrel (build the project, or name its build with --build)"
for tool in ffmpeg ffprobe; do
  command -v "$tool" >/dev/null || die "$tool is needed"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/encode_vs_ffmpeg.XXXXXX")
if [ "$keep" = 1 ]; then
  trap 'echo "work folder kept: $work" >&2' EXIT
else
  trap 'rm -rf "$work"' EXIT
fi

# Both encoders run under the same pinning, if any, so their times compare.
pin=()
[ -n "$cpus" ] && pin=(taskset -c "$cpus")

# The GOP both encoders use: 15 pictures, two B pictures between anchors.
goplen=15
gopb=2
# ffmpeg's rate control gets a DVD-style decoder buffer: 9.8 Mbit/s peak and the 1835008-bit
# buffer of main profile at main level. When 1.5 times our average is above the DVD peak, the
# peak is 1.5 times the average instead, so that the rate control keeps some room to vary.
dvdpeak=9800000
vbvbits=1835008

now() { date +%s.%N; }
calc() { awk "BEGIN { printf \"$1\n\", $2 }"; }

# Frames the decoder gets out of a stream (decoding it all, so a broken stream shows here).
countframes() {
  ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
    -of default=nw=1:nk=1 "$1"
}

# Makes the test clip: the first half is the scrolling test picture (sharp graphics, text, a
# moving gradient), the second half a zoom into a fractal with light film-like grain (fine detail
# everywhere, motion that is not a plain translation). The cut between them is a scene change.
# Stored losslessly so that both encoders and the metrics read the same pixels.
makeclip() {  # out width height rate frames
  local out=$1 w=$2 h=$3 rate=$4 frames=$5
  local first=$((frames / 2))
  local second=$((frames - first))
  ffmpeg -v error -nostdin -y \
    -f lavfi -i "testsrc2=size=${w}x${h}:rate=$rate,scroll=h=0.004:v=0.002" \
    -f lavfi -i "mandelbrot=size=${w}x${h}:rate=$rate,noise=alls=6:allf=t" \
    -filter_complex "[0:v]trim=end_frame=$first,format=yuv420p[a];
                     [1:v]trim=end_frame=$second,format=yuv420p[b];
                     [a][b]concat=n=2:v=1:a=0,setsar=1[v]" \
    -map '[v]' -c:v ffv1 "$out"
}

# PSNR and SSIM of a stream against the source, printed as "psnr_y psnr_avg ssim_all paired".
# An elementary stream carries no time stamps for its reordered pictures, so the filters would
# pair the wrong frames by time; both inputs are renumbered 0, 1, 2, ... in display order first.
# "paired" is the number of frame pairs the PSNR filter compared.
metrics() {  # stream source work-prefix
  local stream=$1 src=$2 pre=$3
  local renumber='settb=AVTB,setpts=N/FRAME_RATE/TB'
  ffmpeg -nostdin -hide_banner -nostats -i "$stream" -i "$src" -filter_complex \
    "[0:v]$renumber,split[d1][d2];[1:v]$renumber,split[s1][s2];
     [d1][s1]psnr=stats_file=$pre.psnr.txt;[d2][s2]ssim" \
    -f null - 2>"$pre.metrics.log" || failwith "metrics failed" "$pre.metrics.log"
  local py pa ss
  py=$(sed -n 's/.*PSNR y:\([0-9.inf]*\) .*/\1/p' "$pre.metrics.log")
  pa=$(sed -n 's/.*PSNR .* average:\([0-9.inf]*\) .*/\1/p' "$pre.metrics.log")
  ss=$(sed -n 's/.*SSIM .* All:\([0-9.]*\) .*/\1/p' "$pre.metrics.log")
  if [ -z "$py" ] || [ -z "$pa" ] || [ -z "$ss" ]; then
    failwith "no PSNR or SSIM in the metrics run" "$pre.metrics.log"
  fi
  echo "$py $pa $ss $(wc -l <"$pre.psnr.txt")"
}

rows=()
notes=()
addrow() {  # clip encoder seconds frames fps-of-clip stream source prefix
  local clip=$1 name=$2 secs=$3 frames=$4 rate=$5 stream=$6 src=$7 pre=$8
  local got bytes kbits m py pa ss paired
  got=$(countframes "$stream")
  [ "$got" = "$frames" ] || die "$name: $got frames decoded from its stream, $frames expected"
  bytes=$(stat -c %s "$stream")
  kbits=$(calc '%.0f' "$bytes * 8 * ($rate) / $frames / 1000")
  m=$(metrics "$stream" "$src" "$pre")  # a failed metrics run ends the script here
  read -r py pa ss paired <<<"$m"
  [ "$paired" = "$frames" ] || die "$name: PSNR compared $paired frame pairs, $frames expected"
  rows+=("$(printf '%-10s %-32s %7.2f %7.1f %10s %7s %7.2f %8.2f %8.4f' "$clip" "$name" "$secs" \
    "$(calc '%.1f' "$frames / $secs")" "$bytes" "$kbits" "$py" "$pa" "$ss")")
}

for size in $sizes; do
  case "$size" in
    pal) w=720 h=576 rate=25 label=576p25 ;;
    ntsc) w=720 h=480 rate=30000/1001 label=480p29.97 ;;
  esac
  frames=$(calc '%.0f' "$seconds * $rate")
  src="$work/$size.mkv"
  echo "making $label test clip: $frames frames ..." >&2
  makeclip "$src" "$w" "$h" "$rate" "$frames"

  # Our encoder. Its temporary files go to the work folder, not beside the program (which may be
  # another checkout's build); "-priority normal" keeps it from lowering itself to idle, so it
  # runs at the same nice level as ffmpeg; "-silent" and no standard input mean no dialog and no
  # question on the terminal.
  echo "ostrel -cq $cq ..." >&2
  printf '*DBPATH %s\n*LLPATH %s\n' "$work" "$work" >"$work/QV.ini"
  echo "FFVideoSource(\"$src\")" >"$work/$size.avs"
  ours="$work/$size.ostrel.m2v"
  t0=$(now)
  "${pin[@]}" "$ostrel" -ini "$work/QV.ini" -i "$work/$size.avs" -o "$ours" -cq "$cq" \
    -gop "$goplen" "$gopb" -priority normal -silent -wait 0 -log "$work/$size.ostrel.log" \
    </dev/null >"$work/$size.ostrel.out" 2>&1 ||
    failwith "ostrel failed" "$work/$size.ostrel.out" "$work/$size.ostrel.log"
  t1=$(now)
  secs=$(calc '%.3f' "$t1 - $t0")
  addrow "$label" "ostrel -cq $cq" "$secs" "$frames" "$rate" "$ours" "$src" "$work/$size.ostrel"

  # ffmpeg at our average bitrate, in bit/s, from our stream's size and duration.
  bitrate=$(calc '%.0f' "$(stat -c %s "$ours") * 8 * ($rate) / $frames")
  peak=$(calc '%.0f' "($bitrate * 1.5 > $dvdpeak) ? $bitrate * 1.5 : $dvdpeak")
  IFS=, read -ra threadlist <<<"$ffthreads"
  for th in "${threadlist[@]}"; do
    [ "$th" = 0 ] && thname=auto || thname=$th
    echo "ffmpeg mpeg2video -b:v $bitrate, threads $thname ..." >&2
    theirs="$work/$size.ffmpeg-t$th.m2v"
    t0=$(now)
    "${pin[@]}" ffmpeg -v error -nostdin -y -threads "$th" -i "$src" -threads "$th" \
      -c:v mpeg2video -b:v "$bitrate" -maxrate "$peak" -bufsize "$vbvbits" \
      -g "$goplen" -bf "$gopb" -pix_fmt yuv420p -f mpeg2video "$theirs" \
      2>"$work/$size.ffmpeg-t$th.log" || failwith "ffmpeg failed" "$work/$size.ffmpeg-t$th.log"
    t1=$(now)
    secs=$(calc '%.3f' "$t1 - $t0")
    addrow "$label" "ffmpeg mpeg2video, threads $thname" "$secs" "$frames" "$rate" "$theirs" "$src" \
      "$work/$size.ffmpeg-t$th"
  done
  notes+=("ffmpeg target for $label: $((bitrate / 1000)) kbit/s average, $((peak / 1000)) kbit/s peak,\
 $vbvbits-bit buffer, GOP $goplen with $gopb B pictures")
done

echo
printf '%-10s %-32s %7s %7s %10s %7s %7s %8s %8s\n' clip encoder seconds fps bytes kbit/s \
  "PSNR Y" "PSNR avg" "SSIM All"
printf '%s\n' "${rows[@]}"
echo
printf '%s\n' "${notes[@]}"
echo "clip: $seconds s of scrolling test picture, then fractal zoom with grain; source ffv1 4:2:0"
echo "PSNR and SSIM in display order against the source; times are wall clock of the whole run"
