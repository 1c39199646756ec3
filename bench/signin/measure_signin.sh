#!/usr/bin/env bash
# Measures a sign-in from outside, on the demo run (scripts/demo.sh) against the simulator
# with 2,000 extra products of 20 contracts each (40,000 contracts): from the press of the
# login button to the main window mapped (its page asks for it once it is ready), and where
# the time goes, from the program's log. The trader takes 3 s to type, as the login window's
# page script is told. The floor, measured in the same run: the back-end calls the sign-in
# waits on (login, product list, enumeration mappings) asked of the simulator with curl,
# plus one bare WebKitGTK window opening the same page (bench/support/window_floor.c, built
# here). Goals: under 1.5 s when the WebSocket status arrives at once, and no more than the
# floor's sum; the contract preload must not hold the main window back.
#   bench/signin/measure_signin.sh [TEST_HOST] [RUNS]
# Runs under xvfb-run when there is no display. Needs ports 4222 and 8222 free, xev and
# xprop (x11-utils), and a C compiler with the WebKitGTK headers. The test host is the
# program with its test hook, which fills the login form (tests/desktop/shell_pages/login.js).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
program=${1:-$root/build/desktop/vozira-kelvo-testhost}
web_dist=$root/build/desktop/web-dist
runs=${2:-3}

if [[ -z "${DISPLAY:-}" ]]; then
  exec "$root/scripts/virtual_display.sh" 1280x1024 "$0" "$program" "$runs"
fi

# shellcheck source=../support/mapped_windows.sh
source "$root/bench/support/mapped_windows.sh"
# The time of the first log line holding $2 in file $1, in ms since the epoch; empty when none.
logged_ms() {
  local line
  line=$(grep -m1 -F -- "$2" "$1") || return 0
  date -d "${line%% *}" +%s%3N
}
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
# shellcheck disable=SC2046 # the compiler flags are words
cc -O2 -o "$data/window_floor" "$root/bench/support/window_floor.c" $(pkg-config --cflags --libs webkit2gtk-4.1)
start_map_watcher
sleep 1  # time for the watcher to subscribe before the program starts
is_main() { xprop -id "$1" WM_NAME 2>/dev/null | grep -q '= "main"$'; }

# The processes under $1, children first.
descendants() {
  local child
  for child in $(ps -o pid= --ppid "$1"); do
    descendants "$child"
    echo "$child"
  done
}

total_all=() floor_all=()
for ((i = 1; i <= runs; i++)); do
  run=$data/run$i
  mkdir -p "$run/pages"
  VOZIRA_DEMO_PROGRAM=$program VOZIRA_DEMO_PROFILE=$run/profile \
    VOZIRA_DEMO_SIM_ARGS="--bulk-products 2000 --bulk-contracts 20" \
    VOZIRA_KELVO_TEST_SCRIPT=$root/tests/desktop/shell_pages/login.js VOZIRA_KELVO_TEST_PAGES=$run/pages \
    VOZIRA_KELVO_TEST_REPORT=$run/report.jsonl NO_COLOR=1 "$root/scripts/demo.sh" >"$run/log" 2>&1 &
  demo=$!
  until grep -q 'password:' "$run/log"; do sleep 0.05; done
  user=$(sed -n 's/.*user name: //p' "$run/log" | head -1)
  password=$(sed -n 's/.*password:  //p' "$run/log" | head -1)
  base_url=$(sed -n 's/^Zelk simulator: //p' "$run/log" | head -1)
  printf '{"username":"%s","password":"%s","typing_ms":3000}' "$user" "$password" >"$run/pages/credentials.json"

  mapped_at=''
  wait_for_mapped is_main 60 || true
  sleep 1  # the preload's last line, when it finishes soon after
  # The back-end's share: the calls the sign-in waits on, straight from curl.
  now_ms; peer_start=$REPLY
  token=$(curl -sk -X POST "$base_url/user/login" -H 'Content-Type: application/json' \
    -d "{\"user_id\":\"$user\",\"password\":\"$password\"}" | sed -n 's/.*"token": *"\([^"]*\)".*/\1/p')
  curl -sk "$base_url/user/metadata/product_list" -H "Authorization: JWT $token" -o /dev/null
  curl -sk "$base_url/user/metadata/enum_mappings" -H "Authorization: JWT $token" -o /dev/null
  now_ms; peer_ms=$(( REPLY - peer_start ))
  for p in $(descendants "$demo"); do
    [[ $(ps -o comm= -p "$p" 2>/dev/null) == vozira-kelvo* ]] && kill -TERM "$p"
  done
  wait "$demo" || true
  # The window's share, once the program is gone: one bare window opening the same page.
  window_ms=$("$data/window_floor" "$web_dist" /main)
  window_ms=${window_ms%.*}

  log=$run/log
  start=$(logged_ms "$log" "[login] Signing in")
  pressed=$(sed -n 's/.*"check":"pressed","value":\([0-9]*\).*/\1/p' "$run/report.jsonl" | head -1)
  at() { local t; t=$(logged_ms "$log" "$1"); [[ -n $t && -n $start ]] && echo $(( t - start )) || echo "-"; }
  total=$(( ${mapped_at:-0} - ${pressed:-${start:-0}} ))
  floor=$(( peer_ms + window_ms ))
  grep -qF "window main taken over from its prepared page" "$log" && prepared=yes || prepared=no
  echo "run $i: press → main mapped ${total} ms (prepared window taken over: $prepared; from the log line:" \
    "ready+login answered $(at 'Broker session for') ms, products $(at 'Initial product list received') ms," \
    "WebSocket settled $(at 'status after login') ms, restore $(at '[login] Active workspace') ms;" \
    "preload finished $(at 'contract preload finished') ms); floor: curl ${peer_ms} ms + bare window ${window_ms} ms" \
    "= ${floor} ms; ratio $(awk -v a="$total" -v b="$floor" 'BEGIN { printf "%.2f", a / b }')"
  total_all+=("$total") floor_all+=("$floor")
done
stop_map_watcher
ours=$(median "${total_all[@]}") floor=$(median "${floor_all[@]}")
echo "median: press → main mapped ${ours} ms (goal < 1500), floor (curl + bare window) ${floor} ms," \
  "ratio $(awk -v a="$ours" -v b="$floor" 'BEGIN { printf "%.2f", a / b }') (goal ≤ 1.00); load: $(uptime)"
