#!/usr/bin/env bash
# Sets up, builds and runs the benchmarks; each prints its ratios against the named peers.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
VK_BUILD_TYPE=Release "$root/scripts/build.sh"
find "$root/build/bench" -type f -executable -name '*_bench' | sort | while read -r b; do
  echo "== $(basename "$b")"
  "$b" "$@"
done
echo "== startup (measured from outside)"
"$root/bench/startup/measure_startup.sh" "$root/build/desktop/vozira-kelvo"
"$root/bench/startup/measure_startup.sh" "$root/build/desktop/vozira-kelvo" 5 --without-nats-server
echo "== window events against bare WebKitGTK (timed natively, the same page)"
"$root/bench/shell/run_shell_bench.sh" "$root/build/desktop/vozira-kelvo-testhost"
echo "== windows opened together (measured from outside)"
"$root/bench/windows/measure_windows.sh" "$root/build/desktop/vozira-kelvo-testhost"
echo "== sign-in on the demo run (measured from outside)"
"$root/bench/signin/measure_signin.sh" "$root/build/desktop/vozira-kelvo-testhost"
echo "== tick to paint, simulator to painted watchlist cell (the real program under Xvfb)"
"$root/bench/e2e/tick_to_paint.py" --testhost "$root/build/desktop/vozira-kelvo-testhost"
echo "== web grid stream (Chromium)"
npm run bench:grid --prefix "$root/web"
echo "== web orders and fills into the blotter (Chromium)"
npm run bench:orders --prefix "$root/web"
echo "== web docking (Chromium)"
npm run bench:docking --prefix "$root/web"
echo "== web settings across windows (Chromium)"
npm run bench:settings --prefix "$root/web"
echo "== web instrument pickers (Chromium)"
npm run bench:pickers --prefix "$root/web"
echo "== web order audit panel and ticket (Chromium)"
npm run bench:audit --prefix "$root/web"
echo "== web spreader builder (Chromium)"
npm run bench:spreader --prefix "$root/web"
echo "== web horizontal depth grid (Chromium)"
npm run bench:hdom --prefix "$root/web"
echo "== web depth ladder against a bare grid (Chromium)"
npm run bench:dom --prefix "$root/web"
