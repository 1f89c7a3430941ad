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

# The sources as git sees them: the commit, its changes and the untracked files (the
# build trees are ignored). Nothing outside a git checkout.
sources_state() {
  {
    git -C "$root" rev-parse -q --verify HEAD || true
    git --no-optional-locks -C "$root" diff HEAD --binary || true
    (cd "$root" && git ls-files -z --others --exclude-standard | xargs -0r sha1sum) || true
  } 2>/dev/null | sha1sum
}

before=$(sources_state)
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" \
  -DQUARN_DEPS_PREFIX="$QUARN_DEPS_PREFIX" "$@" >/dev/null
cmake --build "$dir" -j"${QUARN_JOBS:-$("$root/scripts/cores.sh")}"
# Sources edited during the build leave a tree whose objects were compiled against
# different headers: a library and its tests then disagree on a type's layout and fail
# in ways no source explains. Ninja rebuilds what changed the next time.
if [ "$(sources_state)" != "$before" ]; then
  echo "build.sh: the sources changed while $dir was building; its objects mix both states. Build it again." >&2
  exit 3
fi
if [ "$(cd "$dir" && pwd)" = "$root/build" ]; then
  ln -sfn build/compile_commands.json "$root/compile_commands.json"
fi
