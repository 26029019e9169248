#!/usr/bin/env bash
# screenshot.sh [build-dir] [picture.png]: encodes a generated clip with the progress window and
# its live preview on a virtual X display (Xvfb) and saves a picture of the window once the encode
# is a third of the way through. Not part of the tests: a way for anyone to see the window without
# a desktop. The picture goes to docs/progress-window.png unless another name is given.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
out=${2:-$root/docs/progress-window.png}
"$root/scripts/deps.sh"
[[ -x $build/bin/Ostrel_026.exe ]] || "$root/scripts/build.sh" "$build" -- Ostrel_026.exe ostrel_frameservers

work=$(mktemp -d)
xvfb=
encoder=
cleanup() {
  [[ -n $encoder ]] && kill "$encoder" 2>/dev/null || true
  [[ -n $xvfb ]] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Ten seconds of ffmpeg's moving test picture at 720x576, 25 Hz, stored lossless behind a script.
ffmpeg -v error -f lavfi -i testsrc2=size=720x576:rate=25 -frames:v 250 -pix_fmt yuv420p \
  -c:v ffv1 "$work/src.mkv"
printf 'FFVideoSource("%s")\r\n' "$work/src.mkv" >"$work/clip.avs"
printf '*PREVIEW\r\n*DBPATH %s\r\n*LLPATH %s\r\n' "$work" "$work" >"$work/QV.ini"

# A display of its own.
. "$root/scripts/xdisplay.sh"

"$build/bin/ostrel" -ini "$work/QV.ini" -i "$work/clip.avs" -o "$work/clip.m2v" -cq 4 -wait 3 \
  >/dev/null 2>&1 &
encoder=$!

# The window's line in the window tree: its title (with the percentage in front once the pass
# runs), its size and its place on the screen.
geometry=
for _ in $(seq 1200); do
  line=$(xwininfo -root -tree 2>/dev/null | grep 'Ostrel 0.26' | head -n 1 || true)
  if [[ $line =~ \"\ *([0-9]+)%.*\ ([0-9]+)x([0-9]+)[-+][0-9]+[-+][0-9]+\ +\+(-?[0-9]+)\+(-?[0-9]+) ]]; then
    if ((BASH_REMATCH[1] >= 33)); then
      geometry=("${BASH_REMATCH[@]:2}")
      break
    fi
  fi
  kill -0 "$encoder" 2>/dev/null || break
  sleep 0.1
done
if [[ -z $geometry ]]; then
  echo "the progress window did not show a third of the encode" >&2
  exit 1
fi
mkdir -p "$(dirname "$out")"
grabarea "$out"
wait "$encoder" || true
encoder=
echo "saved $out"
