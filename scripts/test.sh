#!/usr/bin/env bash
# Sets up, builds and runs every test suite; exits non-zero on any failure. Prints the time of
# each stage. The C++ suites and the pages' suites run side by side (they share no port:
# every server binds a free port); the window tests run last, alone, as under that load the
# display and the window manager were seen to stall for minutes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
logs=$(mktemp -d)
timings=()

# stage NAME COMMAND...: runs COMMAND, records how long it took and returns its status (also
# where the caller tests it, which turns `set -e` off inside the function).
stage() {
  local name=$1 start=$SECONDS rc=0
  shift
  echo "== $name"
  "$@" || rc=$?
  timings+=("$(printf '%-28s %5d s' "$name" $((SECONDS - start)))")
  return $rc
}

# A suite run in the background: its output goes to its own log, printed whole when it ends,
# and its time to a file the summary reads.
background_stage() {
  local name=$1
  shift
  (
    start=$SECONDS
    rc=0
    "$@" >"$logs/$name.log" 2>&1 || rc=$?
    printf '%-28s %5d s\n' "$name" $((SECONDS - start)) >"$logs/$name.time"
    exit $rc
  ) &
}

finish_background_stage() {
  local name=$1 pid=$2 rc=0
  wait "$pid" || rc=$?
  echo "== $name (ran beside the others)"
  cat "$logs/$name.log"
  timings+=("$(cat "$logs/$name.time")")
  return $rc
}

# logged NAME COMMAND...: runs COMMAND with its output shown and also kept for the summary.
logged() {
  local name=$1
  shift
  "$@" 2>&1 | tee "$logs/$name.log"
  return "${PIPESTATUS[0]}"
}

# Each of the three runs whatever the others gave, and any failure fails the stage: the stage
# is run where `set -e` does not reach inside it.
web_suites() {
  local rc=0
  npm run typecheck --prefix "$root/web" || rc=1
  npm test --prefix "$root/web" || rc=1
  npm run test:browser --prefix "$root/web" || rc=1
  return $rc
}

failed_logs=()

# CI keeps only the last lines of a run: name what failed there, after the stage times. The
# logs are read as text whatever bytes a test printed (grep would otherwise only say that a
# "binary" file matches, on standard error).
failures() {
  grep -a -h -E '^[[:space:]]+[0-9]+ - .*\((Failed|Timeout|SEGFAULT|Subprocess aborted|Not Run|Exception)\)|^\[  FAILED  \] [A-Za-z]|^ FAIL |^ +(×|✗) |error TS[0-9]+|Unhandled (Errors?|Rejection)|^npm ERR!' \
    "$logs"/*.log 2>/dev/null | head -40 || true
}

# A stage can fail in a way no pattern above knows (a crash before any test, a tool's own
# error): then the last lines of its log are what CI gets to show.
unnamed_failures() {
  local name
  for name in "${failed_logs[@]}"; do
    echo "-- the end of $name"
    tail -n 25 "$logs/$name.log" 2>/dev/null || true
  done
}

summary() {
  local failed
  failed=$(failures)
  [[ -n $failed ]] || failed=$(unnamed_failures)
  [[ -z $failed ]] || printf '== what failed\n%s\n' "$failed"
  echo "== stage times"
  printf '%s\n' "${timings[@]}"
  echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
}
trap 'summary; rm -rf "$logs"' EXIT

stage setup "$root/scripts/setup.sh"
stage build "$root/scripts/build.sh"
# The pages' generated module must be what the program's tables give today.
stage "generated module" "$root/build/tools/vk-typegen/vk-typegen" --check "$root/web/src/shared/events.generated.ts"
background_stage "web suites" web_suites
web_pid=$!
# The sanitized build compiles beside the suites, at a lower priority than their processes.
background_stage "sanitized build" nice -n 10 "$root/scripts/test_sanitized.sh" build
sanitized_build_pid=$!
cpp_rc=0
stage "C++ tests" logged cpp ctest --test-dir "$root/build" --output-on-failure -j"$(nproc)" -LE window || {
  cpp_rc=$?
  failed_logs+=(cpp)
}
sanitized_rc=0
finish_background_stage "sanitized build" "$sanitized_build_pid" || {
  sanitized_rc=$?
  failed_logs+=("sanitized build")
}
# The pages' suites outlast the C++ tests by minutes: the sanitized tests take that time.
# Their sign-ins through a sanitized worker still starting on the loaded machine are
# refused as not ready and sent again, as a trader would.
if ((cpp_rc == 0 && sanitized_rc == 0)); then
  stage "sanitized tests" logged sanitized "$root/scripts/test_sanitized.sh" run || {
    sanitized_rc=$?
    failed_logs+=(sanitized)
  }
fi
web_rc=0
finish_background_stage "web suites" "$web_pid" || {
  web_rc=$?
  failed_logs+=("web suites")
}
window_rc=0
stage "window tests" logged window ctest --test-dir "$root/build" --output-on-failure -L window || {
  window_rc=$?
  failed_logs+=(window)
}
((cpp_rc == 0 && web_rc == 0 && sanitized_rc == 0 && window_rc == 0)) || exit 1
