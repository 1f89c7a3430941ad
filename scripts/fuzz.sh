#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each on a scratch copy of its
# corpus for a fixed number of inputs from a fixed seed, so that a run is repeatable
# and a failure can be replayed; each stops after QUARN_FUZZ_SECONDS (60) at most, so
# a slow machine keeps the whole run short. Usage: scripts/fuzz.sh [RUNS]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
runs=${1:-20000}
if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: clang++ is not installed; skipped"
  exit 0
fi
build="$root/build-fuzz"
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQUARN_BUILD_FUZZ=ON \
  -DQUARN_BUILD_TESTS=OFF -DQUARN_BUILD_BENCH=OFF -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=0 \
  -DQUARN_DEPS_PREFIX="${QUARN_DEPS_PREFIX:-/opt/quarn-deps}" >/dev/null
# Each target with the library folder that holds its binary and its seed corpus.
targets=(quarn_core_json_fuzz quarn_core_project_fuzz quarn_assets_still_fuzz quarn_update_manifest_fuzz
  quarn_render_glyph_fuzz quarn_ingest_thumbs_fuzz)
declare -A lib_of=([quarn_core_json_fuzz]=core [quarn_core_project_fuzz]=core [quarn_assets_still_fuzz]=assets
  [quarn_update_manifest_fuzz]=update [quarn_render_glyph_fuzz]=render [quarn_ingest_thumbs_fuzz]=ingest)
cmake --build "$build" -j"${QUARN_JOBS:-$("$root/scripts/cores.sh")}" --target "${targets[@]}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Each libFuzzer run is one thread, so the runs go side by side, one per core; the
# results are reported in the fixed order afterwards.
fuzz_one() {
  local target=$1 lib=${lib_of[$1]}
  # New inputs go to the scratch folder; the committed corpus is only read.
  mkdir -p "$work/$target/corpus" "$work/$target/artifacts"
  if "$build/libs/$lib/$target" -seed=1 -runs="$runs" -max_total_time="${QUARN_FUZZ_SECONDS:-60}" -print_final_stats=1 \
    -artifact_prefix="$work/$target/artifacts/" "$work/$target/corpus" "$root/libs/$lib/fuzz/corpus" \
    >"$work/$target/log" 2>&1; then
    echo ok >"$work/$target/status"
  else
    echo failed >"$work/$target/status"
  fi
}
jobs=${QUARN_JOBS:-$("$root/scripts/cores.sh")}
running=0
for target in "${targets[@]}"; do
  fuzz_one "$target" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait
status=0
for target in "${targets[@]}"; do
  if [ "$(cat "$work/$target/status" 2>/dev/null)" = ok ]; then
    echo "fuzz: $target: $(grep -m1 -o 'Done [0-9]* runs.*' "$work/$target/log" || echo done)"
  else
    status=1
    echo "fuzz: $target failed; its log and the input that failed:" >&2
    tail -n 40 "$work/$target/log" >&2
    for f in "$work/$target/artifacts"/*; do
      [ -e "$f" ] && { echo "--- $f (base64)" >&2; base64 -w0 "$f" >&2; echo >&2; }
    done
  fi
done
exit $status
