#!/usr/bin/env bash
# Builds the C++ tests with AddressSanitizer and UndefinedBehaviorSanitizer into
# build-asan/ (only what the tests run: without the pages, the window tests and the program
# itself) and runs them; the request, reply and subscription tests of the NATS client run many
# times over, as their races show only now and then. Any finding fails the run.
#
#   scripts/test_sanitized.sh [build|run]   one half only; both by default
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-asan"
source "$root/scripts/compiler_cache.sh"

build_tests() {
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVK_BUILD_PAGES=OFF -DVK_BUILD_BENCH=OFF \
    -DVK_SANITIZE=address,undefined "${compiler_cache[@]}" >/dev/null
  cmake --build "$build" --target vk_tests
}

run_tests() {
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  export LSAN_OPTIONS=suppressions=$root/tests/sanitizers/lsan.supp
  ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
  ctest --test-dir "$build" --output-on-failure -j"$(nproc)" -R '^((RequestAck|RequestLifetime|Serving|Inbound)\.|Natscheck\.Requests)' \
    --repeat until-fail:"${VK_SANITIZED_REPEAT:-40}"
}

case "${1:-all}" in
  build) build_tests ;;
  run) run_tests ;;
  all) build_tests && run_tests ;;
  *) echo "usage: $0 [build|run]" >&2; exit 2 ;;
esac
