#!/usr/bin/env bash
# Builds the Debian package (installing missing Debian packages) into dist/:
# scripts/package.sh [BUILD_DIR]. Prints the package's path on its last line.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-"$root/build-package"}

# dpkg-shlibdeps (dpkg-dev) computes the package's dependencies from the binaries.
"$root/scripts/install-deps.sh" dpkg-dev file
cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DAMBREL_BUILD_TESTS=OFF -DAMBREL_BUILD_BENCH=OFF
cmake --build "$build_dir" --parallel "$(nproc)"
mkdir -p "$root/dist"
(cd "$build_dir" && cpack -G DEB -B "$root/dist" >&2)
rm -rf "$root/dist/_CPack_Packages"
ls -t "$root"/dist/ambrel_*.deb | head -n 1
