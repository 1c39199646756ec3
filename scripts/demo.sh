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
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=${VOZIRA_DEMO_PROGRAM:-$root/build/desktop/vozira-kelvo}
profile=${VOZIRA_DEMO_PROFILE:-$root/build/demo-profile}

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
  VOZIRA_DEMO_OWN_BUS=1 exec dbus-run-session -- "$0" "$@"
fi

mkdir -p "$profile"/{config,data,cache,state}
export XDG_CONFIG_HOME=$profile/config XDG_DATA_HOME=$profile/data XDG_CACHE_HOME=$profile/cache \
  XDG_STATE_HOME=$profile/state
# The simulator makes a new certificate at every start, and a pinned certificate is never
# replaced silently, so each demo run pins afresh.
export VOZIRA_ZELK_TLS_CERT_CACHE_DIR=$profile/zelk_tls
rm -rf "$VOZIRA_ZELK_TLS_CERT_CACHE_DIR"

if [[ "${VOZIRA_DEMO_OWN_BUS:-}" == 1 ]]; then
  # A new keyring with a password drawn now and forgotten: it lives as long as this bus.
  rm -rf "$XDG_DATA_HOME/keyrings"
  head -c 24 /dev/urandom | base64 | tr -d '\n' | gnome-keyring-daemon --unlock --components=secrets >/dev/null
fi

sim_log=$profile/zelk-sim.log
# shellcheck disable=SC2086 # the extra options are words
coproc SIM { cd "$root/tests/peers" && exec /usr/bin/python3 -m zelk_sim ${VOZIRA_DEMO_SIM_ARGS:-} 2>"$sim_log"; }
sim_pid=$SIM_PID
stop_sim() {
  kill "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" 2>/dev/null || true
}
trap stop_sim EXIT
trap 'exit 130' INT TERM

if ! read -r -t 60 announcement <&"${SIM[0]}"; then
  echo "The Zelk simulator did not start; see $sim_log" >&2
  exit 1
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
Zelk simulator: $(/usr/bin/python3 -c 'import json,sys; print(json.loads(sys.argv[1])["base_url"])' "$announcement")
Demo profile:   $profile
Sign in with    user name: $demo_user
                password:  $demo_password
EOF

status=0
if has_display; then
  "$program" || status=$?
else
  xvfb-run -a "$program" || status=$?
fi
exit "$status"
