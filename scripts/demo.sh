#!/usr/bin/env bash
# Builds the encoder and runs it on the built-in demo input.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
"$root/scripts/build.sh" "$root/build"
set +e
"$root/build/bin/ostrel" "$@"
rc=$?
echo "encoder exit code: $rc"
exit $rc
