#!/usr/bin/env bash
# screenshot-pavlune.sh [build-dir] [folder]: starts the front-end on a virtual X display (Xvfb)
# and saves a picture of each of its eight pages, stepping through the tabs with the arrow keys:
# pavlune-main.png for the Main page, pavlune-page104.png .. pavlune-page110.png for the others.
# Not part of the tests: a way for anyone to see the window without a desktop. The pictures go to
# docs/ unless another folder is given.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
out=${2:-$root/docs}
"$root/scripts/deps.sh"
[[ -x $build/bin/Pavlune ]] || "$root/scripts/build.sh" "$build" -- Pavlune

xvfb=
gui=
cleanup() {
  [[ -n $gui ]] && kill "$gui" 2>/dev/null || true
  [[ -n $xvfb ]] && kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT

# A display of its own.
. "$root/scripts/xdisplay.sh"

"$build/bin/Pavlune" >/dev/null 2>&1 &
gui=$!

# The window's size and place on the screen, from its line in the window tree.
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
