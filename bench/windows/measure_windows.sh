#!/usr/bin/env bash
# Measures what each further window costs: a page asks for N windows at once through the
# "open_window" command, and the time runs until the last of them has been revealed by its
# own page. One window is the floor; the goal is under 150 ms for each window beyond it.
#   bench/windows/measure_windows.sh [TESTHOST] [RUNS] [COUNT]
# Runs under xvfb-run with openbox when there is no display. Needs ports 4222 and 8222 free.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
host=${1:-$root/build/desktop/vozira-kelvo-testhost}
runs=${2:-3}
count=${3:-12}

if [[ -z "${DISPLAY:-}" ]]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$host" "$runs" "$count"
fi
openbox >/dev/null 2>&1 &
manager=$!
data=$(mktemp -d)
trap 'kill $manager 2>/dev/null; [[ -n ${KEEP:-} ]] || rm -rf "$data"' EXIT
mkdir -p "$data/res/bin" "$data/res/config"
ln -s "$(command -v nats-server || echo /usr/sbin/nats-server)" "$data/res/bin/nats-server"
cp -r "$root/desktop/resources/config/modes" "$data/res/config/"

epoch_ms() { date -d "$1" +%s%3N; }

# Milliseconds from the page's request to the last of `n` windows revealed, in REPLY.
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
  until [[ $(grep -c "\[WindowOrder\] 🪟 'w[0-9]*' shown" "$run/out.log" || true) -ge $n ]]; do
    sleep 0.1
    (( ++waited < 600 )) || { echo "timed out after 60 s" >&2; kill $program; return 1; }
  done
  kill $program && wait $program || true
  local asked last
  asked=$(grep -o '"asked_ms":[0-9]*' "$run/report.jsonl" | cut -d: -f2)
  last=$(grep "\[WindowOrder\] 🪟 'w[0-9]*' shown" "$run/out.log" | tail -1 | cut -d' ' -f1)
  REPLY=$(( $(epoch_ms "$last") - asked ))
}

echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
for ((r = 1; r <= runs; ++r)); do
  measure 1; one=$REPLY
  measure "$count"; many=$REPLY
  echo "run $r: 1 window ${one} ms, $count windows ${many} ms, each further window $(( (many - one) / (count - 1) )) ms"
done
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
