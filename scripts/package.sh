#!/usr/bin/env bash
# Builds the Debian package (installing missing Debian packages) into dist/:
# scripts/package.sh [BUILD_DIR]. Prints the package's path on its last line.
# A BUILD_DIR configured already is packaged as it is configured (scripts/test-package.sh
# packages the test build, whose programs are the same; the package strips them);
# otherwise BUILD_DIR (build-package/ by default) is configured as a release build
# without tests.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-"$root/build-package"}

# dpkg-shlibdeps (dpkg-dev) computes the package's dependencies from the binaries.
"$root/scripts/install-deps.sh" dpkg-dev file
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DAMBREL_BUILD_TESTS=OFF -DAMBREL_BUILD_BENCH=OFF
fi
cmake --build "$build_dir" --parallel "$(nproc)"
mkdir -p "$root/dist"
(cd "$build_dir" && cpack -G DEB -B "$root/dist" >&2)
rm -rf "$root/dist/_CPack_Packages"
ls -t "$root"/dist/ambrel_*.deb | head -n 1
