#!/usr/bin/env bash
# Sets up and builds everything, then runs the program's main job.
# The desktop program does not exist yet: until it does, this lists what was built.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
echo "Built:"
find "$root/build" -maxdepth 3 -type f -executable ! -name '*.so*' ! -path '*/CMakeFiles/*' -printf '  %P\n' | sort
find "$root/build" -maxdepth 3 -type f -name '*.a' ! -path '*/CMakeFiles/*' -printf '  %P\n' | sort
