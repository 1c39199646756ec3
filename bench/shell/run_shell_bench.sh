#!/usr/bin/env bash
# The window event path against its floor, both measured here in turns: price events go
# through the program's event bus into a window of the test host, and through bare WebKitGTK
# (event_floor.c, built by this script) into the same page, with the same bridge and page
# scripts. The page echoes the sequence numbers of each batch back through its calls, and
# each side times every event natively, from its emission to the arrival of its echo.
# Runs: a flood of 100,000 events, 60,000 at 20,000/s and 200,000 at 100,000/s.
# Goals: flood at least 1.0x the floor's events/s; median latency at 20,000/s at most 1.5x
# the floor's; p99 at 100,000/s at most 2x the floor's.
#   bench/shell/run_shell_bench.sh [TESTHOST] [ROUNDS]
# TESTHOST is the program with its shell's test hook (built with the tests). Runs under
# xvfb-run when there is no display; the program runs without a NATS server (no port): a
# copy of it runs from a folder with no server beside it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
host=${1:-$root/build/desktop/vozira-kelvo-testhost}
rounds=${2:-3}

if [[ -z "${DISPLAY:-}" ]]; then
  exec "$root/scripts/virtual_display.sh" 1280x1024 "$0" "$host" "$rounds"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck disable=SC2046
cc -O2 -o "$work/event_floor" "$here/event_floor.c" $(pkg-config --cflags --libs webkit2gtk-4.1)
mkdir -p "$work/res/config" "$work/exe"
cp "$host" "$work/exe/"
host=$work/exe/$(basename "$host")
cp -r "$root/desktop/resources/config/modes" "$work/res/config/"

# Runs one side until its page is done; its report lines in REPLY's file.
run_floor() {
  timeout 300 "$work/event_floor" "$here" "$root/desktop/resources/shell/bridge.js" "$here/shell_bench.js" \
    >"$1" 2>"$1.log" || { echo "the floor failed:" >&2; tail -5 "$1.log" >&2; return 1; }
}
run_program() {
  local report=$1 pid waited=0
  (cd "$work" && XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" VOZIRA_KELVO_RESOURCE_DIR="$work/res" \
    NO_COLOR=1 VOZIRA_KELVO_TEST_SCRIPT="$here/shell_bench.js" VOZIRA_KELVO_TEST_PAGES="$here" \
    VOZIRA_KELVO_TEST_REPORT="$report" exec "$host" >"$report.log" 2>&1) &
  pid=$!
  until grep -qE '"check":"(done|failure)"' "$report" 2>/dev/null; do
    kill -0 "$pid" 2>/dev/null && ((waited++ < 3000)) || break
    sleep 0.1
  done
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" || true
  grep -q '"check":"done"' "$report" 2>/dev/null || {
    echo "the program did not finish (is TESTHOST the test host?):" >&2
    cat "$report" >&2 2>/dev/null || true
    tail -20 "$report.log" >&2
    return 1
  }
}

echo "load before: $(uptime)"
for ((r = 1; r <= rounds; ++r)); do
  run_floor "$work/floor-$r.jsonl"
  run_program "$work/ours-$r.jsonl"
done
echo "load after:  $(uptime)"

python3 - "$work" "$rounds" <<'EOF'
import json, statistics, sys
work, rounds = sys.argv[1], int(sys.argv[2])

def runs(side):
    found = {}
    for r in range(1, rounds + 1):
        for line in open(f"{work}/{side}-{r}.jsonl"):
            record = json.loads(line)
            found.setdefault(record["check"], []).append(record.get("value"))
    return found

floor, ours = runs("floor"), runs("ours")
median = lambda values: statistics.median(values)
print(f"payload bytes: floor {floor['payload_bytes'][0]}, ours {ours['payload_bytes'][0]}")
if floor['payload_bytes'][0] != ours['payload_bytes'][0]:
    sys.exit("the floor's price event is no longer the program's: event_floor.c must write the same text")
for run in ("flood", "at20k", "at100k"):
    for key in ("events_per_s", "latency_median_ms", "latency_p99_ms"):
        f = median([v[key] for v in floor[run]])
        o = median([v[key] for v in ours[run]])
        print(f"{run:>7} {key:<18} floor {f:>10.4g}  ours {o:>10.4g}  ratio {o / f:.2f}"
              f"   (rounds: floor {[round(v[key], 3) for v in floor[run]]}, ours {[round(v[key], 3) for v in ours[run]]})")
goals = [("flood", "events_per_s", ">=", 1.0), ("at20k", "latency_median_ms", "<=", 1.5), ("at100k", "latency_p99_ms", "<=", 2.0)]
for run, key, relation, goal in goals:
    ratio = median([v[key] for v in ours[run]]) / median([v[key] for v in floor[run]])
    met = ratio >= goal if relation == ">=" else ratio <= goal
    print(f"ratio {run} {key}: {ratio:.2f} (goal {relation} {goal}{'' if met else ', missed'})")
EOF
