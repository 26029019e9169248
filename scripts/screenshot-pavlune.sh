#!/usr/bin/env bash
# screenshot-pavlune.sh [build-dir] [folder]: starts the front-end on a virtual X display (Xvfb)
# and saves a picture of each of its eight pages, stepping through the tabs with the arrow keys:
# pavlune-main.png for the Main page, pavlune-page104.png .. pavlune-page110.png for the others.
# Then pavlune-encode.png: the Main page ready to encode, with a generated clip opened as the input
# and an output chosen (the front-end runs from a program folder of its own for that, so that the
# build's settings file stays as it is), and pavlune-preview.png: the Preview/Chapters page with the
# clip's first frame.
# Not part of the tests: a way for anyone to see the window without a desktop. The pictures go to
# docs/ unless another folder is given.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
out=${2:-$root/docs}
"$root/scripts/deps.sh"
[[ -x $build/bin/Pavlune ]] || "$root/scripts/build.sh" "$build" -- Pavlune

xvfb=
gui=
walk=
cleanup() {
  [[ -n $gui ]] && kill "$gui" 2>/dev/null || true
  [[ -n $xvfb ]] && kill "$xvfb" 2>/dev/null || true
  [[ -n $walk ]] && rm -rf "$walk"
}
trap cleanup EXIT

# A display of its own.
. "$root/scripts/xdisplay.sh"

# Starts the front-end program $1 and waits for its window: its size and place on the screen, from
# its line in the window tree, go to `geometry`.
startgui() {
  "$1" >/dev/null 2>&1 &
  gui=$!
  geometry=
  for _ in $(seq 300); do
    line=$(xwininfo -root -tree 2>/dev/null | grep '"Pavlune"' | head -n 1 || true)
    if [[ $line =~ \ ([0-9]+)x([0-9]+)[-+][0-9]+[-+][0-9]+\ +\+(-?[0-9]+)\+(-?[0-9]+) ]]; then
      geometry=("${BASH_REMATCH[@]:1}")
      ((geometry[0] > 100)) && break
    fi
    kill -0 "$gui" 2>/dev/null || break
    sleep 0.1
  done
  if [[ -z $geometry ]]; then
    echo "the front-end's window did not show" >&2
    exit 1
  fi
}

startgui "$build/bin/Pavlune"
mkdir -p "$out"
grab() {
  sleep 0.5
  grabarea "$1"
  echo "saved $1"
}
# The first tab lies at the window's top left corner: a click there gives the tab bar the focus.
xdotool mousemove $((geometry[2] + 24)) $((geometry[3] + 16)) click 1
grab "$out/pavlune-main.png"
for page in 104 105 106 107 108 109 110; do
  xdotool key Right
  grab "$out/pavlune-page$page.png"
done

kill "$gui"
wait "$gui" 2>/dev/null || true
gui=

# The walk-through: a program folder with the front-end, the encoder and the frame servers, a
# settings file naming a generated clip and an output, as after choosing them with the buttons.
walk=$(mktemp -d)
cp "$build/bin/Pavlune" "$build/bin/Ostrel_026.exe" "$walk/"
ln -s "$build/bin/avisynth.dll" "$walk/avisynth.dll"
ln -s "$build/bin/DGDecode" "$walk/DGDecode"
printf 'ColorBars(length=250, width=720, height=576, pixel_type="YV12", fps=25)\r\n' >"$walk/clip.avs"
printf '*INFILE           %s\r\n*OUTFILE          %s\r\n' "$walk/clip.avs" "$walk/clip.m2v" >"$walk/QV.ini"
startgui "$walk/Pavlune"
grab "$out/pavlune-encode.png"

# The Preview/Chapters page (the sixth tab) showing the clip's first frame: the page renders its
# frame at the first click after the tab change, as it does for a user.
xdotool mousemove $((geometry[2] + 424)) $((geometry[3] + 19)) click 1
sleep 0.3
xdotool mousemove $((geometry[2] + 260)) $((geometry[3] + 440)) click 1
grab "$out/pavlune-preview.png"
