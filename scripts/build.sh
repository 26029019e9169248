#!/usr/bin/env bash
# build.sh [build-dir] [cmake arguments...] [-- build arguments...]: configures and builds with Ninja.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build}
shift || true
config=()
while (($#)) && [[ $1 != -- ]]; do config+=("$1"); shift; done
(($#)) && shift
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "${config[@]}" >/dev/null
cmake --build "$dir" -j"$(nproc)" "$@"
