#!/usr/bin/env bash
# build.sh [build-dir] [cmake arguments...] [-- targets or build arguments...]: configures and
# builds with Ninja. A build folder given as a relative name is taken from the current folder.
# After "--", a bare word names a target to build (`build.sh build -- Pavlune`); words starting
# with "-" go to `cmake --build` as they are (`-- --target threaded_tests`, `-- -v`).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build}
shift || true
config=()
while (($#)) && [[ $1 != -- ]]; do config+=("$1"); shift; done
(($#)) && shift
build=()
targets=()
while (($#)); do
  case $1 in
    # Options of `cmake --build` that take the next word as their value.
    -j | --parallel | -t | --target | --config)
      build+=("$1")
      shift
      if (($#)); then build+=("$1"); shift; fi
      ;;
    -*) build+=("$1"); shift ;;
    *) targets+=("$1"); shift ;;
  esac
done
((${#targets[@]})) && build+=(--target "${targets[@]}")
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "${config[@]}" >/dev/null
cmake --build "$dir" -j"$(nproc)" "${build[@]}"
