#!/usr/bin/env bash
# Compares our encoder with ffmpeg's mpeg2video encoder on one clip and prints time, speed, size,
# PSNR and SSIM of both side by side. Three modes:
#   cq       our constant quality, then ffmpeg at the same average bitrate (one pass).
#   twopass  both encoders two-pass at each average bitrate of a list, under the same maximum
#            bitrate and decoder buffer, ffmpeg with its best settings (trellis 2, mbd rd, cmp and
#            subcmp 2); then the BD-rate of our encoder against ffmpeg over those points.
#   onepass  the same with both encoders in one pass (our one-pass VBR, which needs a clip of at
#            least 1000 frames: 40 seconds unless --seconds says otherwise).
#
#   bench/encode_vs_ffmpeg.sh [options]
#
#   -m, --mode cq|twopass|onepass  what to compare (default: cq)
#   -b, --build DIR           build folder holding bin/ostrel (default: <repo>/build)
#   -q, --cq Q                cq: our constant quality, 1..31 (default: 4)
#   -r, --rates LIST          twopass, onepass: average bitrates in kbit/s, comma-separated, at least
#                             three (default: 2000,4000,6000)
#   -x, --maxrate KBITS       twopass, onepass: maximum bitrate in kbit/s for both (default: 8000)
#   -p, --profile NAME        our profile, fast|normal|good|best (default: the encoder's own)
#   -s, --size pal|ntsc|hd|both  720x576 at 25 fps, 720x480 at 29.97 fps, 1920x1080 at 25 fps, or
#                             pal and ntsc (default: pal)
#   -g, --grain               the generated clip is grainy: the test picture and a fractal zoom,
#                             each under strong grain that changes every frame (ffmpeg's
#                             noise=alls=8:allf=t), with a cut between them
#   -i, --clip FILE           a real clip instead of the generated ones (its first --seconds,
#                             stored losslessly in 4:2:0 first; --size does not apply)
#   -t, --seconds N           clip length in seconds (default: 10)
#   -j, --ffmpeg-threads LIST ffmpeg encoder threads, comma-separated, one row each; 0 lets
#                             ffmpeg choose (default: 1)
#   -T, --smp                 let our encoder code pictures on its threads (default: one thread)
#   -c, --cpus LIST           run both encoders under `taskset -c LIST` (default: no pinning)
#   -k, --keep                keep the work folder (clips, streams, logs) and say where it is
#   -h, --help                this text
#
# In twopass and onepass each row also says how far the stream's bitrate lies from the average
# asked for ("off"). Seconds are wall-clock time of the whole encoder run (start-up, reading and decoding the
# lossless source, coding, writing; in twopass both passes); fps is frames / seconds; cpu s is its
# user and system CPU time, which a shared machine disturbs less. Bitrates come from the stream
# sizes. The BD-rate (Bjontegaard delta rate) fits log(bitrate) as a polynomial of Y-PSNR for
# each encoder (cubic, least squares, from four points; through the points, of degree points - 1,
# below four; a point repeated by an encoder that cannot reach a bitrate counts once), integrates
# both over the Y-PSNR range they share and gives the mean bitrate difference in percent:
# negative means our encoder needs fewer bits for the same PSNR.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
mode=cq
cq=4
rates=2000,4000,6000
maxrate=8000
profile=
sizes=pal
clip=
grain=0
seconds=
ffthreads=1
smp=0
cpus=
keep=0

scriptname=encode_vs_ffmpeg
# shellcheck source=bench/scriptkit.sh
source "$root/bench/scriptkit.sh"

while [ $# -gt 0 ]; do
  case "$1" in
    -m|--mode) mode=${2:?}; shift 2 ;;
    -b|--build) build=${2:?}; shift 2 ;;
    -q|--cq) cq=${2:?}; shift 2 ;;
    -r|--rates) rates=${2:?}; shift 2 ;;
    -x|--maxrate) maxrate=${2:?}; shift 2 ;;
    -p|--profile) profile=${2:?}; shift 2 ;;
    -s|--size) sizes=${2:?}; shift 2 ;;
    -i|--clip) clip=${2:?}; shift 2 ;;
    -g|--grain) grain=1; shift ;;
    -t|--seconds) seconds=${2:?}; shift 2 ;;
    -j|--ffmpeg-threads) ffthreads=${2:?}; shift 2 ;;
    -T|--smp) smp=1; shift ;;
    -c|--cpus) cpus=${2:?}; shift 2 ;;
    -k|--keep) keep=1; shift ;;
    -h|--help) usage; exit 0 ;;
    *) usage >&2; die "unknown option: $1" ;;
  esac
done

case "$mode" in
  cq|twopass) passes=2 ;;
  onepass) passes=1 ;;
  *) die "--mode takes cq, twopass or onepass" ;;
esac
if [ -z "$seconds" ]; then
  if [ "$mode" = onepass ]; then seconds=40; else seconds=10; fi
fi
case "$sizes" in
  pal|ntsc|hd) ;;
  both) sizes="pal ntsc" ;;
  *) die "--size takes pal, ntsc, hd or both" ;;
esac
if [ -n "$clip" ]; then
  if [ ! -f "$clip" ] || [ ! -r "$clip" ]; then die "no readable clip at $clip"; fi
  sizes=clip
fi
case "$profile" in
  ''|fast|normal|good|best) ;;
  *) die "--profile takes fast, normal, good or best" ;;
esac
[[ "$seconds" =~ ^[1-9][0-9]*$ ]] || die "--seconds takes a whole number of seconds"
[[ "$ffthreads" =~ ^[0-9]+(,[0-9]+)*$ ]] || die "--ffmpeg-threads takes numbers like 1 or 1,0"
[[ "$rates" =~ ^[1-9][0-9]*(,[1-9][0-9]*){2,}$ ]] ||
  die "--rates takes three or more bitrates in kbit/s, like 2000,4000,6000"
[[ "$maxrate" =~ ^[1-9][0-9]*$ ]] || die "--maxrate takes a bitrate in kbit/s"
IFS=, read -ra ratelist <<<"$rates"
IFS=, read -ra threadlist <<<"$ffthreads"
for kb in "${ratelist[@]}"; do
  [ "$kb" -le "$maxrate" ] || die "average bitrate $kb kbit/s above the maximum $maxrate kbit/s"
done
ostrel="$build/bin/ostrel"
[ -x "$ostrel" ] || die "no encoder at $ostrel (build the project, or name its build with --build)"
for tool in ffmpeg ffprobe; do
  command -v "$tool" >/dev/null || die "$tool is needed"
done
if [ "$mode" != cq ]; then
  command -v python3 >/dev/null || die "python3 is needed for the BD-rate"
fi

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
# ffmpeg's rate control gets a DVD-style decoder buffer: the 1835008-bit buffer of main profile
# at main level, our encoder's own default. In cq mode the peak is 9.8 Mbit/s, or 1.5 times our
# average when that is higher, so that the rate control keeps some room to vary.
dvdpeak=9800000
vbvbits=1835008
# ffmpeg's best settings for quality per bit.
ffbest=(-trellis 2 -mbd rd -cmp 2 -subcmp 2)

# Our encoder's options common to every run. Its temporary files go to the work folder, not
# beside the program (which may be another checkout's build); "-priority normal" keeps it from
# lowering itself to idle, so it runs at the same nice level as ffmpeg; "-silent" and no standard
# input mean no dialog and no question on the terminal.
ourargs=(-gop "$goplen" "$gopb" -priority normal -silent -wait 0)
if [ "$smp" = 1 ]; then
  ourargs+=(-smp)
  ourthreads="picture threads"
else
  ourargs+=(-nosmp)
  ourthreads="one thread"
fi
[ -n "$profile" ] && ourargs+=(-profile "$profile")

now() { date +%s.%N; }
# Sets cpunow to the CPU seconds (user + system) of the children this shell has waited for so
# far. Called directly, never in $(...): `times` in a subshell counts only the subshell's children.
childcpu() {
  times >"$work/times"
  cpunow=$(awk 'NR == 2 { n = split($0, t, " "); s = 0
                 for (i = 1; i <= n; ++i) { split(t[i], ms, "m"); s += ms[1] * 60 + ms[2] }
                 printf "%.3f\n", s }' "$work/times")
}
calc() { awk "BEGIN { printf \"$1\n\", $2 }"; }

# Frames the decoder gets out of a stream (decoding it all, so a broken stream shows here).
countframes() {
  ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
    -of default=nw=1:nk=1 "$1"
}

# Makes the test clip in three scenes with a cut between each: the scrolling test picture (sharp
# graphics, text, a moving gradient), a zoom into a fractal with light film-like grain (fine
# detail everywhere, motion that is not a plain translation), then turning colour gradients with
# a little grain (smooth areas that show blocking). Stored losslessly so that both encoders and the
# metrics read the same pixels.
makeclip() {  # out width height rate frames
  local out=$1 w=$2 h=$3 rate=$4 frames=$5
  local first=$((frames / 3))
  local second=$((frames / 3))
  local third=$((frames - first - second))
  # Fixed colours and seed: the source picks random ones otherwise, and the clip changes per run.
  local gradients="gradients=size=${w}x${h}:rate=$rate:c0=0x2040c0:c1=0xe0a020:seed=22:speed=0.03"
  ffmpeg -v error -nostdin -y \
    -f lavfi -i "testsrc2=size=${w}x${h}:rate=$rate,scroll=h=0.004:v=0.002" \
    -f lavfi -i "mandelbrot=size=${w}x${h}:rate=$rate,noise=alls=6:allf=t" \
    -f lavfi -i "$gradients,format=yuv420p,noise=alls=3:allf=t" \
    -filter_complex "[0:v]trim=end_frame=$first,format=yuv420p[a];
                     [1:v]trim=end_frame=$second,format=yuv420p[b];
                     [2:v]trim=end_frame=$third,format=yuv420p[c];
                     [a][b][c]concat=n=3:v=1:a=0,setsar=1[v]" \
    -map '[v]' -c:v ffv1 "$out"
}

# Makes the grainy clip in two scenes with a cut between them: the scrolling test picture, then a
# zoom into a fractal, both under strong grain that changes every frame (the kind of clip whose
# bits fall with the quantiser much faster than on clean pictures).
makegrainclip() {  # out width height rate frames
  local out=$1 w=$2 h=$3 rate=$4 frames=$5
  local first=$((frames / 2))
  local second=$((frames - first))
  ffmpeg -v error -nostdin -y \
    -f lavfi -i "testsrc2=size=${w}x${h}:rate=$rate,scroll=h=0.004:v=0.002" \
    -f lavfi -i "mandelbrot=size=${w}x${h}:rate=$rate" \
    -filter_complex "[0:v]trim=end_frame=$first,format=yuv420p[a];
                     [1:v]trim=end_frame=$second,format=yuv420p[b];
                     [a][b]concat=n=2:v=1:a=0,noise=alls=8:allf=t:all_seed=11,setsar=1[v]" \
    -map '[v]' -c:v ffv1 "$out"
}

# Stores the first seconds of a real clip losslessly in 4:2:0 at a constant frame rate.
copyclip() {  # out in rate seconds
  ffmpeg -v error -nostdin -y -i "$2" -map 0:v:0 -t "$4" -vf "fps=$3,format=yuv420p,setsar=1" \
    -c:v ffv1 "$1"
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

# Table rows; in twopass also "kbit/s Y-PSNR" points per clip and encoder for the BD-rate.
rows=()
notes=()
lastpoint=
addrow() {  # clip encoder seconds cpu-seconds frames fps-of-clip stream source prefix [target]
  local clip=$1 name=$2 secs=$3 cpu=$4 frames=$5 rate=$6 stream=$7 src=$8 pre=$9 target=${10:-}
  local got bytes kbits m py pa ss paired off=""
  got=$(countframes "$stream")
  [ "$got" = "$frames" ] || die "$name: $got frames decoded from its stream, $frames expected"
  bytes=$(stat -c %s "$stream")
  kbits=$(calc '%.0f' "$bytes * 8 * ($rate) / $frames / 1000")
  m=$(metrics "$stream" "$src" "$pre")  # a failed metrics run ends the script here
  read -r py pa ss paired <<<"$m"
  [ "$paired" = "$frames" ] || die "$name: PSNR compared $paired frame pairs, $frames expected"
  [ -n "$target" ] && off=$(calc '%+.1f%%' "($bytes * 8 * ($rate) / $frames / 1000 - $target) * 100 / $target")
  rows+=("$(printf '%-10s %-32s %7.2f %7.2f %7.1f %10s %7s %7s %7.2f %8.2f %8.4f' "$clip" "$name" \
    "$secs" "$cpu" "$(calc '%.1f' "$frames / $secs")" "$bytes" "$kbits" "$off" "$py" "$pa" "$ss")")
  lastpoint="$(calc '%.6f' "$bytes * 8 * ($rate) / $frames / 1000") $py"
}

# Runs our encoder with the given mode options; sets secs and cpu.
runours() {  # size out mode-options...
  local size=$1 out=$2 t0 t1 c0
  shift 2
  childcpu
  c0=$cpunow
  t0=$(now)
  "${pin[@]}" "$ostrel" -ini "$work/QV.ini" -i "$work/$size.avs" -o "$out" "$@" "${ourargs[@]}" \
    -log "${out%.m2v}.log" </dev/null >"${out%.m2v}.out" 2>&1 ||
    failwith "ostrel failed" "${out%.m2v}.out" "${out%.m2v}.log"
  t1=$(now)
  secs=$(calc '%.3f' "$t1 - $t0")
  childcpu
  cpu=$(calc '%.3f' "$cpunow - $c0")
}

# Runs ffmpeg once per pass with the given rate options; sets secs and cpu.
runffmpeg() {  # threads out passes rate-options...
  local th=$1 out=$2 passes=$3 t0 t1 c0 pass
  shift 3
  local log="${out%.m2v}.log"
  childcpu
  c0=$cpunow
  t0=$(now)
  if [ "$passes" = 1 ]; then
    "${pin[@]}" ffmpeg -v error -nostdin -y -threads "$th" -i "$src" -threads "$th" \
      -c:v mpeg2video "$@" -g "$goplen" -bf "$gopb" -pix_fmt yuv420p -f mpeg2video "$out" \
      2>"$log" || failwith "ffmpeg failed" "$log"
  else
    for pass in 1 2; do
      local dest=("$out")
      [ "$pass" = 1 ] && dest=(/dev/null)
      "${pin[@]}" ffmpeg -v error -nostdin -y -threads "$th" -i "$src" -threads "$th" \
        -c:v mpeg2video "$@" -g "$goplen" -bf "$gopb" -pix_fmt yuv420p \
        -pass "$pass" -passlogfile "${out%.m2v}" -f mpeg2video "${dest[@]}" \
        2>>"$log" || failwith "ffmpeg pass $pass failed" "$log"
    done
  fi
  t1=$(now)
  secs=$(calc '%.3f' "$t1 - $t0")
  childcpu
  cpu=$(calc '%.3f' "$cpunow - $c0")
}

# BD-rate in percent of the second set of points against the first, or a word saying why there
# is none. Arguments: the points as "kbit/s psnr;kbit/s psnr;..." for the reference, then ours.
bdrate() {
  python3 - "$1" "$2" <<'PY'
import math, sys

def points(text):
    # An encoder that cannot reach a bitrate gives the same point twice: it counts once.
    pts = sorted({(float(p), math.log(float(r))) for r, p in
                  (pair.split() for pair in text.split(";") if pair.strip())})
    return [p for p, _ in pts], [lr for _, lr in pts]

def fit(xs, ys):
    """Least-squares polynomial of ys in xs, cubic with four or more points, else through them."""
    deg = min(3, len(xs) - 1)
    # Centre and scale the PSNR so that the normal equations stay well conditioned.
    mid = sum(xs) / len(xs)
    span = max(abs(x - mid) for x in xs) or 1.0
    us = [(x - mid) / span for x in xs]
    n = deg + 1
    a = [[sum(u ** (i + j) for u in us) for j in range(n)]
         + [sum(y * u ** i for u, y in zip(us, ys))] for i in range(n)]
    for c in range(n):  # Gauss-Jordan elimination with partial pivoting
        piv = max(range(c, n), key=lambda r: abs(a[r][c]))
        if abs(a[piv][c]) < 1e-12:
            raise ValueError("points too close to fit")
        a[c], a[piv] = a[piv], a[c]
        for r in range(n):
            if r != c:
                f = a[r][c] / a[c][c]
                a[r] = [v - f * w for v, w in zip(a[r], a[c])]
    coef = [a[i][n] / a[i][i] for i in range(n)]

    def integral(lo, hi):  # of the polynomial over [lo, hi] in PSNR
        def prim(x):
            u = (x - mid) / span
            return span * sum(c * u ** (i + 1) / (i + 1) for i, c in enumerate(coef))
        return prim(hi) - prim(lo)
    return integral, deg

ref, ours = points(sys.argv[1]), points(sys.argv[2])
lo = max(min(ref[0]), min(ours[0]))
hi = min(max(ref[0]), max(ours[0]))
if len(set(ref[0])) < 2 or len(set(ours[0])) < 2 or not hi > lo:
    print("none (the PSNR ranges do not overlap)")
    sys.exit(0)
try:
    iref, dref = fit(*ref)
    iours, dours = fit(*ours)
except ValueError as e:
    print("none (%s)" % e)
    sys.exit(0)
diff = (iours(lo, hi) - iref(lo, hi)) / (hi - lo)
fits = ("fit of degree %d" % dref if dref == dours
        else "fits of degree %d (reference) and %d" % (dref, dours))
print("%+.2f %% (Y-PSNR %.2f..%.2f dB, %s)" % ((math.exp(diff) - 1) * 100, lo, hi, fits))
PY
}

bdlines=()
for size in $sizes; do
  case "$size" in
    pal) w=720 h=576 rate=25 label=576p25 ;;
    ntsc) w=720 h=480 rate=30000/1001 label=480p29.97 ;;
    hd) w=1920 h=1080 rate=25 label=1080p25 ;;
    clip)
      read -r w h rate < <(ffprobe -v error -select_streams v:0 -show_entries \
        stream=width,height,r_frame_rate -of csv=p=0:s=x "$clip" | tr x ' ') ||
        die "ffprobe found no video in $clip"
      label="${w}x${h}"
      ;;
  esac
  src="$work/$size.mkv"
  if [ "$size" = clip ]; then
    echo "storing $seconds s of $clip losslessly ..." >&2
    copyclip "$src" "$clip" "$rate" "$seconds" || die "could not read $clip"
    frames=$(countframes "$src")
    [ "$mode" != onepass ] || [ "$frames" -ge 1000 ] ||
      die "onepass needs at least 1000 frames; $clip gives $frames in $seconds s"
  else
    frames=$(calc '%.0f' "$seconds * $rate")
    [ "$mode" != onepass ] || [ "$frames" -ge 1000 ] ||
      die "onepass needs at least 1000 frames: $seconds s give $frames"
    echo "making $label test clip: $frames frames ..." >&2
    if [ "$grain" = 1 ]; then
      makegrainclip "$src" "$w" "$h" "$rate" "$frames"
    else
      makeclip "$src" "$w" "$h" "$rate" "$frames"
    fi
  fi
  printf '*DBPATH %s\n*LLPATH %s\n' "$work" "$work" >"$work/QV.ini"
  echo "FFVideoSource(\"$src\")" >"$work/$size.avs"

  if [ "$mode" = cq ]; then
    echo "ostrel -cq $cq ..." >&2
    ours="$work/$size.ostrel.m2v"
    runours "$size" "$ours" -cq "$cq"
    addrow "$label" "ostrel -cq $cq" "$secs" "$cpu" "$frames" "$rate" "$ours" "$src" \
      "${ours%.m2v}"

    # ffmpeg at our average bitrate, in bit/s, from our stream's size and duration.
    bitrate=$(calc '%.0f' "$(stat -c %s "$ours") * 8 * ($rate) / $frames")
    peak=$(calc '%.0f' "($bitrate * 1.5 > $dvdpeak) ? $bitrate * 1.5 : $dvdpeak")
    for th in "${threadlist[@]}"; do
      [ "$th" = 0 ] && thname=auto || thname=$th
      echo "ffmpeg mpeg2video -b:v $bitrate, threads $thname ..." >&2
      theirs="$work/$size.ffmpeg-t$th.m2v"
      runffmpeg "$th" "$theirs" 1 -b:v "$bitrate" -maxrate "$peak" -bufsize "$vbvbits"
      addrow "$label" "ffmpeg mpeg2video, threads $thname" "$secs" "$cpu" "$frames" "$rate" \
        "$theirs" "$src" "${theirs%.m2v}"
    done
    notes+=("ffmpeg target for $label: $((bitrate / 1000)) kbit/s average, $((peak / 1000)) kbit/s\
 peak, $vbvbits-bit buffer, GOP $goplen with $gopb B pictures")
    continue
  fi

  # Two-pass or one-pass: every bitrate with our encoder, then with ffmpeg at each thread count.
  ourmode=()
  [ "$passes" = 1 ] && ourmode=(-1pass)
  ourpts=""
  for kb in "${ratelist[@]}"; do
    echo "$label: ostrel ${ourmode[*]} -b $kb -maxbitrate $maxrate ..." >&2
    ours="$work/$size.ostrel-$kb.m2v"
    runours "$size" "$ours" "${ourmode[@]}" -b "$kb" -maxbitrate "$maxrate"
    addrow "$label" "ostrel $passes-pass $kb" "$secs" "$cpu" "$frames" "$rate" "$ours" "$src" \
      "${ours%.m2v}" "$kb"
    ourpts+="$lastpoint;"
  done
  for th in "${threadlist[@]}"; do
    [ "$th" = 0 ] && thname=auto || thname=$th
    theirpts=""
    for kb in "${ratelist[@]}"; do
      echo "$label: ffmpeg mpeg2video $passes-pass -b:v ${kb}k, threads $thname ..." >&2
      theirs="$work/$size.ffmpeg-t$th-$kb.m2v"
      runffmpeg "$th" "$theirs" "$passes" -b:v "${kb}k" -maxrate "${maxrate}k" -bufsize "$vbvbits" \
        "${ffbest[@]}"
      addrow "$label" "ffmpeg $passes-pass $kb, threads $thname" "$secs" "$cpu" "$frames" "$rate" \
        "$theirs" "$src" "${theirs%.m2v}" "$kb"
      theirpts+="$lastpoint;"
    done
    bdlines+=("BD-rate of ostrel against ffmpeg (threads $thname), $label: $(bdrate "$theirpts" \
"$ourpts")")
  done
done

echo
printf '%-10s %-32s %7s %7s %7s %10s %7s %7s %7s %8s %8s\n' clip encoder seconds "cpu s" fps bytes \
  kbit/s off "PSNR Y" "PSNR avg" "SSIM All"
printf '%s\n' "${rows[@]}"
echo
if [ "$mode" != cq ]; then
  printf '%s\n' "${bdlines[@]}"
  [ "$passes" = 1 ] && word=one || word=two
  echo "both $word-pass: average bitrates ${rates//,/, } kbit/s, maximum $maxrate kbit/s,\
 $vbvbits-bit buffer, GOP $goplen with $gopb B pictures; ffmpeg with ${ffbest[*]}"
  echo "BD-rate over Y-PSNR against bitrate from the stream sizes;\
 negative: ostrel needs fewer bits"
else
  printf '%s\n' "${notes[@]}"
fi
echo "ostrel: ${profile:-default} profile, $ourthreads"
if [ -n "$clip" ]; then
  echo "clip: $frames frames (at most $seconds s) of $clip, stored as ffv1 4:2:0"
elif [ "$grain" = 1 ]; then
  echo "clip: $seconds s of scrolling test picture, then fractal zoom, both under strong grain that"
  echo "changes every frame (noise=alls=8:allf=t); one cut; source ffv1 4:2:0"
else
  echo "clip: $seconds s of scrolling test picture, fractal zoom with grain, turning gradients with\
 grain; two cuts; source ffv1 4:2:0"
fi
echo "PSNR and SSIM in display order against the source; seconds are the wall clock of the whole"
echo "run, cpu s its user and system CPU time (on one thread, seconds well above it: CPU shared)"
