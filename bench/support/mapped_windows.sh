# Sourced by the benchmarks that time a window from outside (bash). The clock is the
# shell's own, and one X event watcher, started before the program, sees every window
# mapped: no process is started per probe, which would slow down what is measured.

# Milliseconds since the epoch, in REPLY.
now_ms() { local micros=${EPOCHREALTIME/./}; REPLY=$(( micros / 1000 )); }

# Every window mapped on the display, as X reports it: a "MapNotify event" line followed by
# a line naming the mapped window and whether it bypasses the window manager. Those that
# do are helpers and pop-ups (the toolkit maps a 1x1 one off-screen), never the window.
start_map_watcher() { coproc map_watcher { exec xev -root -event substructure; }; }
stop_map_watcher() { kill "$map_watcher_PID" 2>/dev/null || true; }

# Sets mapped_at (ms since the epoch) to when the first window for which `$1 WINDOW_ID`
# succeeds was mapped; fails when none is within $2 seconds. A mapping is timed when read,
# before the window is looked at.
wait_for_mapped() {
  local accepts=$1 limit=$2 line mapped
  while read -r -t "$limit" -u "${map_watcher[0]}" line; do
    [[ $line == MapNotify* ]] || continue
    now_ms
    mapped=$REPLY
    read -r -t 1 -u "${map_watcher[0]}" line || return 1
    [[ $line =~ window\ (0x[0-9a-f]+),\ override\ NO ]] || continue
    if "$accepts" "${BASH_REMATCH[1]}"; then
      mapped_at=$mapped
      return 0
    fi
  done
  return 1
}
