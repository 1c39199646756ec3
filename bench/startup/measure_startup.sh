#!/usr/bin/env bash
# Measures the desktop program's start-up from outside: from the moment it is started to
# its NATS server answering /varz on 127.0.0.1:8222, and to its login window being mapped.
# Goals: under 400 ms to a ready NATS server, under 1 s to the mapped window.
#   bench/startup/measure_startup.sh [PROGRAM] [RUNS] [--without-nats-server]
# With --without-nats-server the program runs from a copy of its folder that lacks the
# server executable: start-up then goes on without a server and its first connection fails,
# and only the window is timed (goal: mapped within 1.2 s).
# Runs under xvfb-run when there is no display. Needs ports 4222 and 8222 free, and xev and
# xprop (x11-utils).
#
# The probes must not slow down what they measure: starting a process per attempt (a clock,
# a pause, a window search) every few milliseconds delays the program's own start-up by a
# third of a second where starting processes is dear. So the clock and the pauses are the
# shell's own, and one X event watcher, started before the program, sees the window mapped.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
program=${1:-$root/build/desktop/vozira-kelvo}
runs=${2:-5}
without_server=${3:-}
[[ -z $without_server || $without_server == --without-nats-server ]] || { echo "unknown option $without_server" >&2; exit 2; }

if [[ -z "${DISPLAY:-}" ]]; then
  exec "$root/scripts/virtual_display.sh" 1280x1024 "$0" "$program" "$runs" $without_server
fi

# shellcheck source=../support/mapped_windows.sh
source "$root/bench/support/mapped_windows.sh"

data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
# A pause without a process: a read that times out on a pipe nobody writes to.
mkfifo "$data/never"
exec {never}<>"$data/never"
pause() { read -r -t "$1" -u "$never" || true; }

# The program looks for the server beside itself (its real path, so a link will not do) and
# in the working folder: a copy of the program's folder without bin/, run from inside it.
if [[ -n $without_server ]]; then
  folder=$(dirname "$program")
  mkdir "$data/program"
  cp "$program" "$folder"/libvozira-web-engine.so "$data/program/"
  cp -r "$folder/config" "$data/program/"
  program=$data/program/$(basename "$program")
  cd "$data/program"
fi

nats_answers() {
  { exec 3<>/dev/tcp/127.0.0.1/8222; } 2>/dev/null || return 1
  printf 'GET /varz HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n' >&3
  grep -q '"server_name"' <&3
  local found=$?
  exec 3>&-
  return $found
}

# Sets nats_ms to the time from `start` until the server answers; fails after 20 s.
wait_for_nats() {
  while now_ms; (( REPLY - start < 20000 )); do
    if nats_answers; then
      now_ms
      nats_ms=$(( REPLY - start ))
      return 0
    fi
    pause 0.002
  done
  return 1
}

start_map_watcher
window_of_program() { xprop -id "$1" _NET_WM_PID 2>/dev/null | grep -q "= $pid\$"; }

# Sets window_ms to the time from `start` until a window of process `pid` is mapped; fails
# after 20 s. The wait starts once the server answers, which it does long before the
# window is shown.
wait_for_window() {
  wait_for_mapped window_of_program 20 || return 1
  window_ms=$(( mapped_at - start ))
}

pause 1  # time for the watcher to subscribe before the first program starts
nats_all=() window_all=()
for ((i = 1; i <= runs; i++)); do
  nats_ms='' window_ms=''
  now_ms
  start=$REPLY
  XDG_DATA_HOME="$data" NO_COLOR=1 "$program" >/dev/null 2>&1 &
  pid=$!
  [[ -n $without_server ]] || wait_for_nats || true
  wait_for_window || true
  kill -TERM "$pid"
  wait "$pid" || true
  if [[ -n $without_server ]]; then
    echo "run $i: login window mapped ${window_ms:-timeout} ms"
  else
    echo "run $i: NATS ready ${nats_ms:-timeout} ms, login window mapped ${window_ms:-timeout} ms"
  fi
  nats_all+=("${nats_ms:-99999}") window_all+=("${window_ms:-99999}")
done
stop_map_watcher

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
if [[ -n $without_server ]]; then
  echo "median without a NATS server: login window mapped $(median "${window_all[@]}") ms (goal < 1200)"
else
  echo "median: NATS ready $(median "${nats_all[@]}") ms (goal < 400), login window mapped $(median "${window_all[@]}") ms (goal < 1000)"
fi
