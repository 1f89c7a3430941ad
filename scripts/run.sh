#!/usr/bin/env bash
# Installs what is missing, builds a Release tree and starts the editor.
# Usage: scripts/run.sh [MEDIA_FILE]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build-release" Release -DQUARN_BUILD_TESTS=OFF -DQUARN_BUILD_BENCH=OFF
exec "$root/build-release/app/quarn" "$@"
