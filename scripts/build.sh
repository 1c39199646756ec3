#!/usr/bin/env bash
# Configures and builds every target into build/ (Ninja).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE="${VK_BUILD_TYPE:-RelWithDebInfo}" >/dev/null
cmake --build "$root/build"
