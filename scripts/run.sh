#!/usr/bin/env bash
# Sets up and builds everything, then starts the program's main job: the demo run
# (scripts/demo.sh), which starts the simulated Zelk back-end and the program in a demo
# profile of its own pointed at it, and prints the demo account.
#
#   scripts/run.sh                the demo run
#   scripts/run.sh --own-profile  the program with the user's own folders and endpoints
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
if [[ "${1:-}" != --own-profile ]]; then
  exec "$root/scripts/demo.sh"
fi
program="$root/build/desktop/vozira-kelvo"
if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  exec "$program"
fi
exec "$root/scripts/virtual_display.sh" "$program"
