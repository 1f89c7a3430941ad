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

# Xvfb picks a free display itself and names it once it takes clients, so that two runs
# started together never share one, and nothing talks to a server still starting: on
# a loaded machine that takes seconds. It does not reset when its last client leaves
# either, which would refuse whoever connects meanwhile.
Xvfb -displayfd 3 -noreset -screen 0 1920x1080x24 -nolisten tcp 3>"$tmp/display" >/dev/null 2>&1 &
pids+=($!)
xvfb=$!
for _ in $(seq 1200); do
  grep -q '^[0-9][0-9]*$' "$tmp/display" 2>/dev/null && break
  kill -0 "$xvfb" 2>/dev/null || { echo "$0: Xvfb did not start" >&2; exit 1; }
  sleep 0.05
done
grep -q '^[0-9][0-9]*$' "$tmp/display" || { echo "$0: Xvfb named no display within a minute" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$tmp/display")"
# A window test that then finds no display fails instead of skipping.
export QUARN_TEST_DISPLAY_PROMISED=1
openbox >/dev/null 2>&1 &
pids+=($!)
wm=$!
# The window manager must own the screen before a test asks it about a window; the
# tests of decorations, maximising and closing mean nothing without one.
owned=0
for _ in $(seq 1200); do
  if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
    owned=1
    break
  fi
  kill -0 "$wm" 2>/dev/null || { echo "$0: openbox ended before it owned the screen" >&2; exit 1; }
  sleep 0.05
done
[ $owned = 1 ] || { echo "$0: openbox did not own the screen within a minute" >&2; exit 1; }

# A desktop session has a session bus. Without one, libdbus (under SDL's start, zenity
# and the rest) forks to autolaunch one, and that child can deadlock in a sanitizer's
# allocator before it runs anything.
dbus-daemon --session --address="unix:dir=$tmp" --nofork --nopidfile --print-address=3 3>"$tmp/bus" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 1200); do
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
