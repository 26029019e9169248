#!/usr/bin/env bash
# Builds and runs every test: the plain build, the whole suite again under AddressSanitizer with
# UndefinedBehaviorSanitizer (less the tests labelled slow, which that build leaves out: the
# DVD-sized whole-program encodes, whose code paths the smaller encodes cover there), the
# threaded tests once more pinned to one processor, and the threaded tests under ThreadSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
# Tests wait on decoders and files as well as the processor: run twice as many as there are cores.
jobs=$(( $(nproc) * 2 ))
# Each step says when it starts, in seconds since the script began, so a CI log shows where the
# time goes.
step() { echo "== [${SECONDS}s] $*"; }

step "build and test (release)"
"$root/scripts/build.sh" "$root/build"
ctest --test-dir "$root/build" -j"$jobs" --output-on-failure

# On one processor the encoder neither starts picture workers nor reads ahead; only a run that
# sees one processor checks that. The pinned run makes sure it does.
step "threaded tests on one processor (release)"
[ "$(taskset -c 0 nproc)" -eq 1 ] || { echo "taskset did not leave one processor"; exit 1; }
taskset -c 0 ctest --test-dir "$root/build" -j2 --output-on-failure -L threads

step "AddressSanitizer + UndefinedBehaviorSanitizer"
"$root/scripts/build.sh" "$root/build-asan" -DOSTREL_SANITIZE=address -DOSTREL_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$root/build-asan" -j"$jobs" --output-on-failure -LE slow

step "ThreadSanitizer (threaded tests)"
"$root/scripts/build.sh" "$root/build-tsan" -DOSTREL_SANITIZE=thread -DOSTREL_BENCH=OFF -- --target threaded_tests
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir "$root/build-tsan" -j"$jobs" --output-on-failure -L threads
