#!/usr/bin/env bash
# Builds Ambrel with its tests (installing missing Debian packages) and runs every test.
# AMBREL_SANITIZE=address,undefined builds and runs the suite under those sanitizers.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir="$root/build-tests"
args=(-DAMBREL_BUILD_TESTS=ON -DAMBREL_BUILD_BENCH=ON)
if [ -n "${AMBREL_SANITIZE:-}" ]; then
  build_dir="$root/build-sanitize"
  args+=("-DAMBREL_SANITIZE=$AMBREL_SANITIZE")
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
fi
# The recorder's integration test runs its own PulseAudio server.
"$root/scripts/install-deps.sh" pulseaudio pulseaudio-utils
"$root/scripts/build.sh" "$build_dir" "${args[@]}"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build_dir" --output-on-failure --timeout 600
