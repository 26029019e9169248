#!/usr/bin/env bash
# Builds the encoder and runs it on the built-in demo input, then shows its exit code.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
"$root/scripts/build.sh" "$root/build"

# The demo input: a generated clip described by a frame-server script; no file to download.
out="$root/demo-out"
mkdir -p "$out"
cat > "$out/demo.avs" <<'AVS'
# The demo clip: generated colour bars.
ColorBars()
AVS

set +e
"$root/build/bin/ostrel" -i "$out/demo.avs" -o "$out/demo.m2v" "$@"
rc=$?
set -e
echo "encoder exit code: $rc"
exit $rc
