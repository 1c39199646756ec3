#!/bin/sh
# Runs a command on a session bus of its own, with a throw-away keyring unlocked by a
# password drawn now and forgotten, in a home folder that is removed afterwards. The
# keychain tests run the real Secret Service this way, headless and without a prompt.
set -eu
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY
status=0
dbus-run-session -- sh -c '
  head -c 24 /dev/urandom | base64 | tr -d "\n" |
    gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null
  exec "$@"' sh "$@" || status=$?
exit "$status"
