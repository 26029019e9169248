#!/usr/bin/env bash
# Installs, from Debian's packages, whatever the build and the tests need and the machine lacks.
set -euo pipefail
pkgs=(g++ cmake ninja-build pkg-config
      libgtest-dev libgmock-dev libbenchmark-dev
      libavformat-dev libavcodec-dev libavutil-dev libswscale-dev ffmpeg
      libmpeg2-4-dev mpeg2dec mjpegtools
      qt6-base-dev qt6-qpa-plugins qt6-wayland libxcb1-dev
      xvfb xauth x11-utils xdotool fonts-dejavu-core fonts-noto-cjk python3)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
