#!/usr/bin/env bash
# Configures and builds one tree. Usage: scripts/build.sh BUILD_DIR BUILD_TYPE [cmake args...]
# QUARN_JOBS caps the parallel jobs (default: every core). The main tree ("build" at
# the root) is linked as compile_commands.json at the root for editors and tools.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dir=$1; type=$2; shift 2
export QUARN_DEPS_PREFIX=${QUARN_DEPS_PREFIX:-/opt/quarn-deps}
# Paths relative to the root and no working folder in the hash, so that a fresh
# clone anywhere reuses the objects another one left in the cache.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
# The test binaries' precompiled header is cached only with these two relaxed.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:+$CCACHE_SLOPPINESS,}pch_defines,time_macros"
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" \
  -DQUARN_DEPS_PREFIX="$QUARN_DEPS_PREFIX" "$@" >/dev/null
cmake --build "$dir" -j"${QUARN_JOBS:-$("$root/scripts/cores.sh")}"
if [ "$(cd "$dir" && pwd)" = "$root/build" ]; then
  ln -sfn build/compile_commands.json "$root/compile_commands.json"
fi
