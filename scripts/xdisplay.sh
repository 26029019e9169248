# Sourced by the screenshot scripts: starts a virtual X display of its own (Xvfb, the first free
# number from 90) and points DISPLAY at it; sets `n` to its number and `xvfb` to its process id,
# which the caller ends.
n=90
while [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]]; do n=$((n + 1)); done
Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [[ -S /tmp/.X11-unix/X$n ]] && break; sleep 0.1; done
export DISPLAY=":$n"
unset WAYLAND_DISPLAY QT_QPA_PLATFORM

# Saves the picture of the screen area `geometry` (width, height, x, y) of the display to file $1.
grabarea() {
  ffmpeg -v error -y -f x11grab -video_size "${geometry[0]}x${geometry[1]}" \
    -draw_mouse 0 -grab_x "${geometry[2]}" -grab_y "${geometry[3]}" -i ":$n" -frames:v 1 -update 1 "$1"
}
