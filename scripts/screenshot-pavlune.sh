#!/usr/bin/env bash
# screenshot-pavlune.sh [build-dir] [folder]: starts the front-end on a virtual X display (Xvfb)
# and saves a picture of each of its eight pages, stepping through the tabs with the arrow keys:
# pavlune-main.png for the Main page, pavlune-page104.png .. pavlune-page110.png for the others.
# Then pavlune-encode.png: the Main page ready to encode, with a generated clip opened as the input
# and an output chosen (the front-end runs from a program folder of its own for that, so that the
# build's settings file stays as it is), and pavlune-preview.png: the Preview/Chapters page with the
# clip's first frame. Then pavlune-typed.png: the Main page after a maximum of 9000 and an average
# of 9500 were typed (the maximum follows the average when its edit is left), and
# pavlune-encoding.png: the whole screen while the encoder runs, the front-end's window hidden
# (only the encoder's progress window shows), and pavlune-finished.png: the Main page again, the
# information line telling how the encode ended.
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

# A point of the main window by the templates' dialog units, on the screen: the window's size in
# pixels over its template's (440 x 328) gives the scale. A page lies in the tab control (at 4, 4)
# below its tab bar, whose height in pixels is $barh.
barh=26
mainxy() {
  awk -v x="$1" -v y="$2" -v w="${geometry[0]}" -v h="${geometry[1]}" -v gx="${geometry[2]}" -v gy="${geometry[3]}" \
    'BEGIN { printf "%d %d", gx + x * w / 440, gy + y * h / 328 }'
}
pagexy() {
  awk -v x="$1" -v y="$2" -v w="${geometry[0]}" -v h="${geometry[1]}" -v gx="${geometry[2]}" -v gy="${geometry[3]}" -v b="$barh" \
    'BEGIN { printf "%d %d", gx + 4 * w / 440 + 2 + x * w / 440, gy + 4 * h / 328 + b + 1 + y * h / 328 }'
}
# Clicks into a Main page edit (by the middle of its template rectangle) and types over its text.
typeinto() {
  # shellcheck disable=SC2046
  xdotool mousemove $(pagexy "$1" "$2") click 1
  sleep 0.2
  xdotool key ctrl+a BackSpace type "$3"
  sleep 0.2
}

# Back to the Main page; the maximum (edit 1124) 9000, then the average (edit 1123) 9500; the Tab
# key leaves the average's edit, and the maximum follows it.
xdotool mousemove $((geometry[2] + 24)) $((geometry[3] + 16)) click 1
sleep 0.3
typeinto 193 132 9000
typeinto 193 118 9500
xdotool key Tab
grab "$out/pavlune-typed.png"

# "start encoding" (button 1003 of the main window): the front-end hides while the encoder runs.
# shellcheck disable=SC2046
xdotool mousemove $(mainxy 338 318) click 1
sleep 1.5
whole=("$(xwininfo -root | awk '/Width:/ { print $2 }')" "$(xwininfo -root | awk '/Height:/ { print $2 }')" 0 0)
saved=("${geometry[@]}")
geometry=("${whole[@]}")
grab "$out/pavlune-encoding.png"
geometry=("${saved[@]}")
# The encoder's window closes by itself after its count-down; the front-end shows itself again.
for _ in $(seq 600); do
  xdotool search --onlyvisible --name '^Pavlune$' >/dev/null 2>&1 && break
  sleep 0.1
done
grab "$out/pavlune-finished.png"
