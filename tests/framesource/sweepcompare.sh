#!/usr/bin/env bash
# sweepcompare.sh <splitsweep program> <old program folder> <new program folder> [options]: runs the
# split sweep that CI runs (splitsweep.sh) twice over the same streams, with the project decoder of
# each program folder (say /work/base/build/bin, a build of the commit before a change, and
# build/bin), and compares the two runs project by project. Prints the projects in all, those that
# fail with the old decoder and with the new, every project that the old decoder read exactly and
# the new one fails (the regressions) by name, and the count of those the new one mends. Exits 1
# where there is a regression.
#
# Options: --large (splitsweep.sh's larger list), -j N (jobs of each run, 2 without), --keep
# <folder> (the streams and the two runs' output, old.log and new.log, kept there: the streams are
# taken from it where a run before made them).
#   tests/framesource/sweepcompare.sh build/tests/splitsweep /work/base/build/bin build/bin -j 6
set -euo pipefail
[[ $# -ge 3 ]] || { echo "usage: sweepcompare.sh <splitsweep program> <old folder> <new folder> [--large] [-j N] [--keep folder]" >&2; exit 2; }
sweep=$1 old=$2 new=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)
opts=()
keep=
while (($#)); do
  case $1 in
    --large) opts+=(--large); shift ;;
    -j) opts+=(-j "$2"); shift 2 ;;
    --keep) keep=$2; shift 2 ;;
    *) echo "sweepcompare.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
if [[ -n $keep ]]; then
  work=$keep
  mkdir -p "$work"
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
for side in old new; do
  folder=${!side}
  [[ -e $folder/DGDecode.dll ]] || { echo "sweepcompare.sh: no DGDecode.dll in $folder" >&2; exit 2; }
  # The same streams (made by the first run) and the same names: a failing project's line names it
  # before " -- ", whatever the fault.
  "$here/splitsweep.sh" "$sweep" "${opts[@]}" --keep "$work/streams" -L "$(cd "$folder" && pwd)" >"$work/$side.log" 2>&1 || true
  { grep '^FAIL ' "$work/$side.log" || true; } | sed 's/^FAIL //; s/ -- .*//' | sort -u >"$work/$side.failed"
done
projects() { awk '/^[0-9]+ projects, [0-9]+ failed$/ { n += $1 } END { print n + 0 }' "$1"; }
echo "projects in all: $(projects "$work/old.log") (old run), $(projects "$work/new.log") (new run)"
echo "failing with the old decoder ($old): $(wc -l <"$work/old.failed")"
echo "failing with the new decoder ($new): $(wc -l <"$work/new.failed")"
comm -13 "$work/old.failed" "$work/new.failed" >"$work/regressions"
comm -23 "$work/old.failed" "$work/new.failed" >"$work/mended"
echo "exact with the old, failing with the new (regressions): $(wc -l <"$work/regressions")"
sed 's/^/  /' "$work/regressions"
echo "failing with the old, exact with the new: $(wc -l <"$work/mended")"
# A run that stopped short (a bad case, a stream it could not decode) names no project it left out.
for side in old new; do
  if grep -q -e '^bad case' -e 'cannot read or decode' -e 'does not fit it' -e 'cannot load' "$work/$side.log"; then
    echo "the $side run stopped short:"
    grep -e '^bad case' -e 'cannot read or decode' -e 'does not fit it' -e 'cannot load' "$work/$side.log" | sed 's/^/  /'
  fi
done
[[ ! -s $work/regressions ]]
