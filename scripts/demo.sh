#!/usr/bin/env bash
# The demo run (scripts/run.sh starts it once everything is built): the simulated Zelk
# back-end on loopback, and the desktop program in a demo profile of its own under
# build/demo-profile whose endpoints point at it; prints the demo account. Stopping the
# program stops the simulator. Without a display the program runs under xvfb-run; without a
# usable keyring the run gets its own session bus with an unlocked throw-away keyring.
#
#   VOZIRA_DEMO_PROGRAM  the program to start (default build/desktop/vozira-kelvo)
#   VOZIRA_DEMO_PROFILE  the profile folder (default build/demo-profile)
#   VOZIRA_DEMO_SIM_ARGS more options of the simulator (a larger catalogue for benchmarks)
#
#   scripts/demo.sh vj
# runs mode `vj` instead: the simulated CQG WebAPI server on loopback and the program in a
# profile of its own (default build/demo-profile-vj); it prints the CQG connection to add
# after the local sign-in.
#
# The simulator keeps its certificate, port and demo account in the profile, so a certificate
# the program pinned stays trusted when the simulator starts again. While a demo runs,
#   scripts/demo.sh --restart-simulator
# stops its simulator and starts it again alone (the program keeps running).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
given=("$@")
variant=zelk
if [[ "${1:-}" == vj ]]; then
  variant=vj
  shift
fi
program=${VOZIRA_DEMO_PROGRAM:-$root/build/desktop/vozira-kelvo}
if [[ $variant == vj ]]; then
  profile=${VOZIRA_DEMO_PROFILE:-$root/build/demo-profile-vj}
  sim_dir=$profile/cqg-sim
  sim_log=$profile/cqg-sim.log
  sim_command=(-m cqg_sim --mode plain)
else
  profile=${VOZIRA_DEMO_PROFILE:-$root/build/demo-profile}
  sim_dir=$profile/zelk-sim
  sim_log=$profile/zelk-sim.log
  sim_command=(-m zelk_sim --keep-in "$sim_dir")
fi

# The simulator runs in the background with its first line (where it listens) in
# $sim_dir/announcement and its process id in $sim_dir/pid; start_sim waits for that line.
start_sim() {
  mkdir -p "$sim_dir"
  rm -f "$sim_dir/announcement"
  # shellcheck disable=SC2086 # the extra options are words
  (cd "$root/tests/peers" && exec setsid /usr/bin/python3 "${sim_command[@]}" ${VOZIRA_DEMO_SIM_ARGS:-} \
    >"$sim_dir/announcement" 2>>"$sim_log") &
  local pid=$!
  echo "$pid" >"$sim_dir/pid"
  for _ in $(seq 600); do
    [[ -s "$sim_dir/announcement" ]] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if ! read -r announcement <"$sim_dir/announcement" 2>/dev/null || [[ -z "$announcement" ]]; then
    echo "The $variant simulator did not start; see $sim_log" >&2
    return 1
  fi
}
# The recorded process, if it is still this profile's simulator (a process id can be reused).
sim_pid() {
  local pid
  pid=$(cat "$sim_dir/pid" 2>/dev/null) || return 1
  tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -qF -- "${sim_command[*]} " || return 1
  echo "$pid"
}
stop_sim() {
  local pid
  pid=$(sim_pid) || { rm -f "$sim_dir/pid"; return 0; }
  rm -f "$sim_dir/pid"
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
}
base_url() { /usr/bin/python3 -c 'import json,sys; print(json.loads(sys.argv[1])["base_url"])' "$announcement"; }
announced_port() { /usr/bin/python3 -c 'import json,sys; print(json.loads(sys.argv[1])["port"])' "$announcement"; }

if [[ "${1:-}" == --restart-simulator ]]; then
  sim_pid >/dev/null || { echo "No demo simulator runs for $profile" >&2; exit 1; }
  stop_sim
  start_sim
  echo "$variant simulator restarted"
  exit 0
fi

has_display() { [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; }

# A keyring the program can use without asking anyone: a desktop session whose bus offers
# the Secret Service. Headless, a keyring would wait for a password prompt nobody sees.
keyring_usable() {
  has_display && [[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ]] || return 1
  local names
  for method in ListNames ListActivatableNames; do
    names=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      "org.freedesktop.DBus.$method" 2>/dev/null) || return 1
    grep -q '"org.freedesktop.secrets"' <<<"$names" && return 0
  done
  return 1
}

if [[ "${VOZIRA_DEMO_OWN_BUS:-}" != 1 ]] && ! keyring_usable; then
  VOZIRA_DEMO_OWN_BUS=1 exec dbus-run-session -- "$0" "${given[@]}"
fi

mkdir -p "$profile"/{config,data,cache,state}
export XDG_CONFIG_HOME=$profile/config XDG_DATA_HOME=$profile/data XDG_CACHE_HOME=$profile/cache \
  XDG_STATE_HOME=$profile/state
# The pins of this profile; the simulator's kept certificate matches them across its restarts.
export VOZIRA_ZELK_TLS_CERT_CACHE_DIR=$profile/zelk_tls

if [[ "${VOZIRA_DEMO_OWN_BUS:-}" == 1 ]]; then
  # A new keyring with a password drawn now and forgotten: it lives as long as this bus.
  rm -rf "$XDG_DATA_HOME/keyrings"
  head -c 24 /dev/urandom | base64 | tr -d '\n' | gnome-keyring-daemon --unlock --components=secrets >/dev/null
fi

: >"$sim_log"
stop_sim
trap stop_sim EXIT
trap 'exit 130' INT TERM
start_sim

run_program() {
  local status=0
  if has_display; then
    "$program" || status=$?
  else
    "$root/scripts/virtual_display.sh" "$program" || status=$?
  fi
  exit "$status"
}

if [[ $variant == vj ]]; then
  # The simulator takes any user name and password; a connection's password goes to the keyring.
  cat <<EOF
CQG simulator:  ws://127.0.0.1:$(announced_port)
Demo profile:   $profile
Sign in locally with any user name and password, then add a CQG broker connection:
                host:      ws://127.0.0.1
                port:      $(announced_port)
                user name: demo
                password:  demo
EOF
  export VOZIRA_KELVO_MODE=vj
  run_program
fi

# The account, and the settings pointed at the simulator in both environments (the demo
# environment chosen); everything else in the profile's settings stays as the trader left it.
account=$(/usr/bin/python3 - "$announcement" "$XDG_CONFIG_HOME/com.vozira.kelvo.zelk/settings.json" <<'EOF'
import datetime, json, os, sys, tempfile
announcement, path = json.loads(sys.argv[1]), sys.argv[2]
try:
    with open(path, encoding="utf-8") as existing:
        settings = json.load(existing)
except (OSError, ValueError):
    now = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
    settings = {"theme": "light", "language": "en", "timestamps": {"create_time": now}}
endpoint = {"ip": announcement["host"], "port": announcement["port"]}
lists = {"trade": [endpoint], "marketData": [endpoint]}
settings["app_env"] = "demo"
settings["network"] = {"production": lists, "demo": lists}
os.makedirs(os.path.dirname(path), mode=0o700, exist_ok=True)
with tempfile.NamedTemporaryFile("w", dir=os.path.dirname(path), delete=False, encoding="utf-8") as out:
    json.dump(settings, out, ensure_ascii=False)
os.replace(out.name, path)
user = announcement["demo_user"]
print(user["username"], user["password"])
EOF
)
read -r demo_user demo_password <<<"$account"
cat <<EOF
Zelk simulator: $(base_url)
Demo profile:   $profile
Sign in with    user name: $demo_user
                password:  $demo_password
EOF

run_program
