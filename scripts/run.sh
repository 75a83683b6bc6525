#!/usr/bin/env bash
# Builds Ambrel (installing missing Debian packages) and starts it, with the speech
# library's kernels tuned for this machine's processor.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" "$root/build" -DAMBREL_BUILD_TESTS=OFF -DAMBREL_BUILD_BENCH=OFF \
  -DAMBREL_WHISPER_CPU=native
exec "$root/build/bin/ambrel" "$@"
