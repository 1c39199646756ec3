#!/usr/bin/env bash
# Sets up and builds everything, then starts the desktop program: it runs its own NATS
# server and opens the login window. Without a display it runs under xvfb-run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
program="$root/build/desktop/vozira-kelvo"
if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  exec "$program"
fi
exec xvfb-run -a "$program"
