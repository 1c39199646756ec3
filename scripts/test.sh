#!/usr/bin/env bash
# Sets up, builds and runs every test suite; exits non-zero on any failure.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
# The pages' generated module must be what the program's tables give today.
"$root/build/tools/vk-typegen/vk-typegen" --check "$root/web/src/shared/events.generated.ts"
cd "$root/build"
ctest --output-on-failure -j"$(nproc)"
npm run typecheck --prefix "$root/web"
npm test --prefix "$root/web"
npm run test:browser --prefix "$root/web"
"$root/scripts/test_sanitized.sh"
