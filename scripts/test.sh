#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test with ctest.
# Window tests (label gui) run under scripts/gui-env.sh, GPU tests Mesa's software drivers, audio tests
# SDL's disk driver. Extra arguments go to ctest (for example -L gpu).
# QUARN_SANITIZE=address,undefined builds a separate sanitizer tree (CI's), whose
# CTest tests are whole suites, a few to a process; a caller that leaves the window
# tests out (-LE gui) gets neither the program's window tests nor the benchmarks.
# QUARN_TEST_SET=window builds only the binaries holding window or GPU tests and runs
# those.
# QUARN_JOBS caps the parallel jobs.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/install-deps.sh"
# Unformatted sources fail the run before any build time is spent.
"$root/scripts/format.sh" --check

build="$root/build"
test_set=${QUARN_TEST_SET:-all}
args=("-DQUARN_TEST_SET=$test_set" -DQUARN_TEST_SUITES=OFF)
window_tests=ON
if [[ " $* " == *" -LE gui "* ]]; then
  window_tests=OFF
fi
if [ -n "${QUARN_SANITIZE:-}" ]; then
  build="$root/build-sanitize"
  # The benchmarks are compiled with the window tests, so that a run of everything
  # sanitized (CI's) still builds them once.
  args=("-DQUARN_SANITIZE=$QUARN_SANITIZE" "-DQUARN_BUILD_BENCH=$window_tests" "-DQUARN_BUILD_WINDOW_TESTS=$window_tests"
    -DQUARN_TEST_SET=all -DQUARN_TEST_SUITES=ON)
fi
"$root/scripts/build.sh" "$build" RelWithDebInfo "${args[@]}"

export LIBGL_ALWAYS_SOFTWARE=1
export GALLIUM_DRIVER=llvmpipe
export SDL_AUDIODRIVER=disk
export QUARN_TEST_TMP=$(mktemp -d)
trap 'rm -rf "$QUARN_TEST_TMP"' EXIT

# Tests without a window first; those labelled gui run inside their own X display
# with a window manager and temporary configuration and cache roots.
status=0
jobs=${QUARN_JOBS:-$("$root/scripts/cores.sh")}
headless=(-LE gui)
if [ "$test_set" = window ]; then
  headless=(-L gpu -LE gui)
fi
(cd "$build" && ctest --output-on-failure --timeout 600 -j"$jobs" "${headless[@]}" "$@") || status=$?
# A caller that leaves the window tests out (the sanitizer run) gets no empty second pass.
if [ $window_tests = ON ]; then
  # Mesa and X leave allocations at exit that LeakSanitizer cannot tell from ours; the
  # window tests' programs are checked for addresses and undefined behaviour only.
  if [ -n "${QUARN_SANITIZE:-}" ]; then
    export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
  fi
  (cd "$build" && "$root/scripts/gui-env.sh" ctest --output-on-failure --timeout 600 -j"$jobs" -L gui "$@") || status=$?
fi
exit $status
