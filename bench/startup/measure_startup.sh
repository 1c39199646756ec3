#!/usr/bin/env bash
# Measures the desktop program's start-up from outside: from the moment it is started to
# its NATS server answering /varz on 127.0.0.1:8222, and to its login window being mapped.
# Goals: under 400 ms to a ready NATS server, under 1 s to the mapped window.
#   bench/startup/measure_startup.sh [PROGRAM] [RUNS]
# Runs under xvfb-run when there is no display. Needs ports 4222 and 8222 free.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
program=${1:-$root/build/desktop/vozira-kelvo}
runs=${2:-5}

if [[ -z "${DISPLAY:-}" ]]; then
  exec xvfb-run -a "$0" "$program" "$runs"
fi

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

nats_answers() {
  { exec 3<>/dev/tcp/127.0.0.1/8222; } 2>/dev/null || return 1
  printf 'GET /varz HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n' >&3
  grep -q '"server_name"' <&3
  local found=$?
  exec 3>&-
  return $found
}

data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
nats_all=() window_all=()
for ((i = 1; i <= runs; i++)); do
  start=$(now_ms)
  XDG_DATA_HOME="$data" NO_COLOR=1 "$program" >/dev/null 2>&1 &
  pid=$!
  # Two pollers side by side, so that the slower window look-up does not delay the other.
  nats_ms=$(until nats_answers; do (( $(now_ms) - start < 20000 )) || exit; sleep 0.002; done; echo $(( $(now_ms) - start )))
  window_ms=$(until xdotool search --onlyvisible --pid "$pid" >/dev/null 2>&1; do
                (( $(now_ms) - start < 20000 )) || exit; sleep 0.005; done; echo $(( $(now_ms) - start )))
  kill -TERM "$pid"
  wait "$pid" || true
  echo "run $i: NATS ready ${nats_ms:-timeout} ms, login window mapped ${window_ms:-timeout} ms"
  nats_all+=("${nats_ms:-99999}") window_all+=("${window_ms:-99999}")
done

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
echo "median: NATS ready $(median "${nats_all[@]}") ms (goal < 400), login window mapped $(median "${window_all[@]}") ms (goal < 1000)"
