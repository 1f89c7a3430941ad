#!/usr/bin/env bash
# Configures and builds one tree. Usage: scripts/build.sh BUILD_DIR BUILD_TYPE [cmake args...]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dir=$1; type=$2; shift 2
export QUARN_DEPS_PREFIX=${QUARN_DEPS_PREFIX:-/opt/quarn-deps}
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" \
  -DQUARN_DEPS_PREFIX="$QUARN_DEPS_PREFIX" "$@" >/dev/null
cmake --build "$dir" -j"$(nproc)"
