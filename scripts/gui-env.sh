#!/usr/bin/env bash
# Runs a command the way the window tests need: a private Xvfb display with openbox,
# a session bus of its own, Mesa's software OpenGL, SDL on X11 and its disk audio driver, and configuration
# and cache roots in fresh temporary folders, all removed afterwards.
# Usage: scripts/gui-env.sh COMMAND [ARGS...]
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: $0 COMMAND [ARGS...]" >&2; exit 2; }

pids=()
tmp=$(mktemp -d)
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT

display_num=$((100 + $$ % 100))
while [ -e "/tmp/.X${display_num}-lock" ] || [ -e "/tmp/.X11-unix/X${display_num}" ]; do
  display_num=$((display_num + 1))
done
Xvfb ":$display_num" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  [ -e "/tmp/.X11-unix/X${display_num}" ] && break
  sleep 0.05
done
export DISPLAY=":$display_num"
# A window test that then finds no display fails instead of skipping.
export QUARN_TEST_DISPLAY_PROMISED=1
openbox >/dev/null 2>&1 &
pids+=($!)
# The window manager must own the screen before a test asks it about a window.
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.05
done

# A desktop session has a session bus. Without one, libdbus (under SDL's start, zenity
# and the rest) forks to autolaunch one, and that child can deadlock in a sanitizer's
# allocator before it runs anything.
dbus-daemon --session --address="unix:dir=$tmp" --nofork --nopidfile --print-address=3 3>"$tmp/bus" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  [ -s "$tmp/bus" ] && break
  sleep 0.05
done
[ -s "$tmp/bus" ] || { echo "$0: the session bus did not start" >&2; exit 1; }
DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$tmp/bus")
export DBUS_SESSION_BUS_ADDRESS

export LIBGL_ALWAYS_SOFTWARE=1
export GALLIUM_DRIVER=llvmpipe
export SDL_VIDEODRIVER=x11
export SDL_AUDIODRIVER=disk
mkdir -p "$tmp/config" "$tmp/cache" "$tmp/test"
export QUARN_CONFIG_DIR="$tmp/config"
export QUARN_CACHE_DIR="$tmp/cache"
export QUARN_TEST_TMP="$tmp/test"

status=0
"$@" || status=$?
exit $status
