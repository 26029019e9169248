#!/usr/bin/env bash
# Builds the encoder and runs it on the built-in demo input, then shows what it left where.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
"$root/scripts/build.sh" "$root/build"

# The demo input: a generated clip described by a frame-server script; no file to download.
out="$root/demo-out"
mkdir -p "$out"
cat > "$out/demo.avs" <<'AVS'
# The demo clip: generated colour bars, PAL size and rate.
ColorBars(length=250, width=720, height=576, fps=25)
AVS

# The demo's settings file: input, output, bitrates, a log, the frame log and the temporary
# files, all in the demo folder.
cat > "$out/QV.ini" <<INI
*INFILE $out/demo.avs
*OUTFILE $out/demo.m2v
*BITRATE 5000
*MAXBITRATE 8000
*LOGFILE $out/demo.log
*FRAMELOG
*DBPATH $out
*WAIT 2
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
# The set-up opens every file of the encode; the coding stages come later, so the stream is still
# empty and the frame log holds its header only.
if [ -e "$out/framelog.txt" ]; then
  echo "frame log:"
  sed 's/^/  /' "$out/framelog.txt"
fi
exit $rc
