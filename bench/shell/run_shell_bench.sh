#!/usr/bin/env bash
# Measures the page bridge of the real desktop program from outside: command round trips,
# and price-sized events into one window and into four windows (as fast as they go, and
# paced at 20,000 per second), with the median time from emission to the page's handler.
# Goals: at least 20,000 events/s into one window, median latency under 5 ms, round trips
# under 1 ms median.
#   bench/shell/run_shell_bench.sh [PROGRAM]
# PROGRAM is the test host, the program with its shell's test hook (built with the tests);
# runs under xvfb-run when there is no display. Needs ports 4222 and 8222 free.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
program=${1:-$root/build/desktop/vozira-kelvo-testhost}

if [[ -z "${DISPLAY:-}" ]]; then
  exec xvfb-run -a "$0" "$program"
fi

work=$(mktemp -d)
trap "rm -rf \"$work\"" EXIT
report="$work/report.jsonl"
XDG_DATA_HOME="$work/data" NO_COLOR=1 VOZIRA_KELVO_TEST_SCRIPT="$here/shell_bench.js" VOZIRA_KELVO_TEST_REPORT="$report" \
  "$program" >"$work/out.log" 2>&1 &
pid=$!
for ((i = 0; i < 1200; i++)); do
  grep -qE '"check":"(done|failure)"' "$report" 2>/dev/null && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill -TERM "$pid" 2>/dev/null || true
wait "$pid" || true

if ! grep -q '"check":"done"' "$report" 2>/dev/null; then
  echo "the benchmark did not finish (is PROGRAM the test host?)" >&2
  cat "$report" 2>/dev/null >&2 || true
  tail -20 "$work/out.log" >&2
  exit 1
fi
grep '"window":"login"' "$report" | grep -v '"check":"done"' | python3 -c '
import json, sys
for line in sys.stdin:
    r = json.loads(line)
    print(r["check"].rjust(18) + ": " + ", ".join("%s %s" % (k, v) for k, v in r["value"].items()))
'
