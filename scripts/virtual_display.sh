#!/usr/bin/env bash
# Runs a command on a virtual X display, as the window tests, the benchmarks and a run
# without a display do:  virtual_display.sh [WIDTHxHEIGHT] command [arguments...]
# (1920x1080 by default).
# - The server never resets: by default it resets whenever its last client leaves, and a
#   program that connects meanwhile finds no display.
# - Pages composite on the CPU. Without a GPU, WebKit's accelerated compositing and its
#   painting threads run on Mesa's software GL, which was seen to crash a page's web
#   process (segfaults in swrast_dri.so and libLLVM): the window's page then stops for good.
set -euo pipefail
size=1920x1080
if [[ "${1:-}" =~ ^[0-9]+x[0-9]+$ ]]; then
  size=$1
  shift
fi
export WEBKIT_DISABLE_COMPOSITING_MODE=1
exec xvfb-run -a -s "-screen 0 ${size}x24 -noreset" "$@"
