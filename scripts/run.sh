#!/usr/bin/env bash
# Builds Ambrel (installing missing Debian packages) and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" "$root/build" -DAMBREL_BUILD_TESTS=OFF -DAMBREL_BUILD_BENCH=OFF
exec "$root/build/bin/ambrel" "$@"
