#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test with ctest.
# Window tests get an Xvfb display, GPU tests Mesa's software drivers, audio tests
# SDL's disk driver. Extra arguments go to ctest (for example -L gpu).
# QUARN_SANITIZE=address,undefined builds a separate sanitizer tree (without the
# benchmarks, which it would not run). QUARN_JOBS caps the parallel jobs.
# An unformatted source fails the run before anything is built.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/format.sh" --check

build="$root/build"
args=()
if [ -n "${QUARN_SANITIZE:-}" ]; then
  build="$root/build-sanitize"
  args+=("-DQUARN_SANITIZE=$QUARN_SANITIZE" -DQUARN_BUILD_BENCH=OFF)
fi
"$root/scripts/build.sh" "$build" RelWithDebInfo "${args[@]}"

cleanup=()
trap 'for pid in "${cleanup[@]}"; do kill "$pid" 2>/dev/null || true; done' EXIT

# A private X display for the window tests, whatever the caller has.
display_num=$((90 + $$ % 100))
while [ -e "/tmp/.X${display_num}-lock" ]; do display_num=$((display_num + 1)); done
Xvfb ":$display_num" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
cleanup+=($!)
export DISPLAY=":$display_num"
for _ in $(seq 50); do
  [ -e "/tmp/.X11-unix/X${display_num}" ] && break
  sleep 0.1
done
if command -v openbox >/dev/null 2>&1; then
  openbox >/dev/null 2>&1 &
  cleanup+=($!)
fi

export LIBGL_ALWAYS_SOFTWARE=1
export GALLIUM_DRIVER=llvmpipe
export SDL_AUDIODRIVER=disk
export QUARN_TEST_TMP=$(mktemp -d)
cleanup_tmp() { rm -rf "$QUARN_TEST_TMP"; }

status=0
(cd "$build" && ctest --output-on-failure --timeout 600 -j"${QUARN_JOBS:-$(nproc)}" "$@") || status=$?
cleanup_tmp
exit $status
