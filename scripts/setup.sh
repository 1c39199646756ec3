#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build, test and benchmark the project.
# Safe to run again: apt-get skips what is already installed.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  # compiler output kept across runs on one machine (scripts/build.sh)
  ccache
  libgtest-dev libgmock-dev libbenchmark-dev
  # messaging: the NATS server and C client, Asio (header-only Boost), the bus keys and
  # request ids (libsodium), the bus server's certificate (OpenSSL)
  nats-server libnats-dev libboost1.81-dev libsodium-dev libssl-dev
  # the desktop program: GTK 3 and WebKitGTK windows, mode manifests; Xvfb for window tests
  libgtk-3-dev libwebkit2gtk-4.1-dev libyaml-cpp-dev xvfb xauth xdotool
  # the window tests run a real window manager, so that maximising, stacking and focus
  # behave as on a desktop; wmctrl closes windows as their title bar does
  openbox wmctrl
  # the embedded web pages: the generator (Python) and their compression (zlib)
  python3 zlib1g-dev
  # browser tests of the web pages drive Debian's Chromium
  chromium
  # Chinese texts of the pages, in Chromium and in the program's windows
  fonts-noto-cjk
  # the order alert sound: the program's windows play WAV audio through GStreamer
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  # the simulated Zelk back-end: REST and WebSocket server, certificates made at start
  python3-aiohttp python3-cryptography
  # the demo run's own session bus and throw-away keyring when the desktop has none
  dbus gnome-keyring
  # the keychain: broker and sign-in passwords through the Secret Service, in-process
  libsecret-1-dev
  # the broker worker: its command line (CLI11), WebSocket over TLS (Beast on OpenSSL);
  # the scripted WebSocket peer of its tests
  libcli11-dev libssl-dev python3-websockets
  # the option math's independent oracle: the model and its root at 50 digits
  python3-mpmath
  # benchmark peers only
  nlohmann-json3-dev rapidjson-dev libsimdjson-dev libspdlog-dev
  # the start-up benchmark watches for the mapped window (xev, xprop)
  x11-utils
  # a test's child that hangs past its deadline has its threads' stacks shown
  gdb
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

sudo_cmd=()
[[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive

if ((${#missing[@]})); then
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Node.js comes with the machine; Debian's own is the fallback.
if ! command -v npm >/dev/null; then
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends nodejs npm
fi

# The web pages' packages, pinned by web/package-lock.json; reinstalled only when it changes.
web="$(cd "$(dirname "$0")/.." && pwd)/web"
stamp="$web/node_modules/.package-lock.json"
if [[ ! -f "$stamp" || "$web/package-lock.json" -nt "$stamp" ]]; then
  npm ci --prefix "$web" --no-audit --no-fund
fi
