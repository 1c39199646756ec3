#!/usr/bin/env bash
# Measures what each further window costs: a page asks for N windows at once through the
# "open_window" command, and the time runs until the last of them shows its mounted page
# (its first frame on screen). The floor, in the same run: bare WebKitGTK views opening the same page together
# (bench/support/window_floor.c, built here), one and then N. Goals: under 150 ms for each
# window beyond the first, and the ratio of that to the floor's each further window printed.
#   bench/windows/measure_windows.sh [TESTHOST] [RUNS] [COUNT]
# Runs under xvfb-run with openbox when there is no display. Needs ports 4222 and 8222 free
# and a C compiler with the WebKitGTK headers.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
host=${1:-$root/build/desktop/vozira-kelvo-testhost}
runs=${2:-3}
count=${3:-12}

if [[ -z "${DISPLAY:-}" ]]; then
  exec "$root/scripts/virtual_display.sh" "$0" "$host" "$runs" "$count"
fi
openbox >/dev/null 2>&1 &
manager=$!
data=$(mktemp -d)
trap 'kill $manager 2>/dev/null; [[ -n ${KEEP:-} ]] || rm -rf "$data"' EXIT
mkdir -p "$data/res/bin" "$data/res/config"
ln -s "$(command -v nats-server || echo /usr/sbin/nats-server)" "$data/res/bin/nats-server"
cp -r "$root/desktop/resources/config/modes" "$data/res/config/"
# shellcheck disable=SC2046 # the compiler flags are words
cc -O2 -o "$data/window_floor" "$root/bench/support/window_floor.c" $(pkg-config --cflags --libs webkit2gtk-4.1)
web_dist=$root/build/desktop/web-dist

# Milliseconds from the page's request to the last of `n` windows showing its mounted page, in REPLY.
measure() {
  local n=$1
  local run=$data/run-$n
  rm -rf "$run" && mkdir -p "$run"
  sed "s/__COUNT__/$n/" "$root/bench/windows/open_windows.js" >"$run/script.js"
  : >"$run/out.log"
  XDG_DATA_HOME=$run/data XDG_CONFIG_HOME=$run/config VOZIRA_KELVO_RESOURCE_DIR=$data/res NO_COLOR=1 \
    VOZIRA_KELVO_TEST_SCRIPT=$run/script.js VOZIRA_KELVO_TEST_REPORT=$run/report.jsonl \
    "$host" >"$run/out.log" 2>&1 &
  local program=$! waited=0
  until [[ $(grep -c '"drawn_ms"' "$run/report.jsonl" 2>/dev/null || true) -ge $n ]]; do
    sleep 0.1
    (( ++waited < 600 )) || { echo "timed out after 60 s" >&2; kill $program; return 1; }
  done
  kill $program && wait $program || true
  local asked last
  asked=$(grep -o '"asked_ms":[0-9]*' "$run/report.jsonl" | cut -d: -f2)
  last=$(grep -o '"drawn_ms":[0-9]*' "$run/report.jsonl" | cut -d: -f2 | sort -n | tail -1)
  REPLY=$(( last - asked ))
}

echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
# Milliseconds for `n` bare views of the same page to draw, in REPLY.
floor() { REPLY=$("$data/window_floor" "$web_dist" /popup "$1" | cut -d. -f1); }

for ((r = 1; r <= runs; ++r)); do
  measure 1; one=$REPLY
  measure "$count"; many=$REPLY
  floor 1; floor_one=$REPLY
  floor "$count"; floor_many=$REPLY
  each=$(( (many - one) / (count - 1) )) floor_each=$(( (floor_many - floor_one) / (count - 1) ))
  echo "run $r: 1 window ${one} ms, $count windows ${many} ms, each further window ${each} ms;" \
    "floor: 1 view ${floor_one} ms, $count views ${floor_many} ms, each further view ${floor_each} ms;" \
    "ours/floor per further window $(awk -v a="$each" -v b="$floor_each" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')"
done
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
