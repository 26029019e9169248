#!/usr/bin/env bash
# Builds the encoder and runs it on the built-in demo input, then shows what it left where.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
# Only what the demo runs: the encoder program and the script server that reads its input.
"$root/scripts/build.sh" "$root/build" -- --target Ostrel_026.exe ostrel_avisynth

# The demo input: a generated clip with motion (ffmpeg's test source, scrolling, stored losslessly)
# read by a frame-server script; no file to download.
out="$root/demo-out"
mkdir -p "$out"
ffmpeg -v error -y -f lavfi -i "testsrc2=size=720x576:rate=25,scroll=h=0.004:v=0.002" \
  -frames:v 100 -pix_fmt yuv420p -c:v ffv1 "$out/demo.mkv"
cat > "$out/demo.avs" <<AVS
# The demo clip: four seconds of a moving test picture, PAL size and rate.
FFVideoSource("$out/demo.mkv")
AVS

# The demo's settings file: input, output, two passes at a DVD bitrate (6000 kbit/s on average,
# at most 9800), a log, the frame log and the temporary files, all in the demo folder.
cat > "$out/QV.ini" <<INI
*INFILE $out/demo.avs
*OUTFILE $out/demo.m2v
*BITRATE 6000
*MAXBITRATE 9800
*LOGFILE $out/demo.log
*FRAMELOG
*DBPATH $out
*WAIT 0
INI

set +e
"$root/build/bin/ostrel" -ini "$out/QV.ini" "$@"
rc=$?
set -e
echo "encoder exit code: $rc"
echo "settings file:     $out/QV.ini"
echo "input script:      $out/demo.avs"
for f in demo.m2v demo.log framelog.txt; do
  if [ -e "$out/$f" ]; then
    printf '%-18s %s (%s bytes)\n' "$f:" "$out/$f" "$(stat -c %s "$out/$f")"
  fi
done
if [ "$rc" -eq 0 ] && [ -s "$out/demo.m2v" ]; then
  echo "The encoded clip is $out/demo.m2v: an MPEG-2 video stream any player can show."
fi
exit $rc
