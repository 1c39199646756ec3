#!/usr/bin/env bash
# Configures and builds every target into build/ (Ninja).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/compiler_cache.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE="${VK_BUILD_TYPE:-RelWithDebInfo}" "${compiler_cache[@]}" >/dev/null
cmake --build "$root/build"
