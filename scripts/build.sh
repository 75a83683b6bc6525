#!/usr/bin/env bash
# Configures and builds Ambrel into a build folder: scripts/build.sh [BUILD_DIR] [cmake args...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-"$root/build"}
shift || true

gpu_packages=()
# The Vulkan backend's loader, shader compiler and SPIR-V headers.
[ "${AMBREL_WHISPER_GPU:-}" = vulkan ] && gpu_packages=(libvulkan-dev glslc spirv-headers)
"$root/scripts/install-deps.sh" "${gpu_packages[@]}"
cmake -S "$root" -B "$build_dir" -G Ninja "$@"
cmake --build "$build_dir" --parallel "$(nproc)"
