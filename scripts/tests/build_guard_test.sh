#!/usr/bin/env bash
# scripts/build.sh on a scratch checkout of a tiny project whose one build step can
# edit the checkout: a build that leaves the sources alone passes, one during which
# they change fails with its own exit status and says so, and files written inside
# the build tree do not count.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
scratch=$(mktemp -d "${QUARN_TEST_TMP:-${TMPDIR:-/tmp}}/build-guard-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The project: the real build script, and a step that runs whatever GUARD_STEP says
# from the checkout's root while the tree builds.
template="$scratch/template"
mkdir -p "$template/scripts"
cp "$root/scripts/build.sh" "$root/scripts/cores.sh" "$template/scripts/"
cat >"$template/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(guard LANGUAGES NONE)
add_custom_target(step ALL COMMAND sh ${CMAKE_SOURCE_DIR}/step.sh WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
CMAKE
printf '%s\n' 'if [ -n "${GUARD_STEP:-}" ]; then eval "$GUARD_STEP"; fi' >"$template/step.sh"
printf '%s\n' '/build*/' >"$template/.gitignore"
echo one >"$template/source.txt"
git -C "$template" init -q
git -C "$template" add -A
git -C "$template" -c user.name=test -c user.email=test@example.org commit -qm start

# name | change made before the build | step run during it | expected exit status
cases=(
  "untouched|||0"
  "tracked file edited|| echo two >>source.txt|3"
  "file added|| echo new >added.txt|3"
  "edited file edited again|echo two >>source.txt| echo three >>source.txt|3"
  "file staged|| echo two >>source.txt; git add source.txt|3"
  "commit made|| echo two >>source.txt; git -c user.name=test -c user.email=test@example.org commit -qam two|3"
  "build tree written|| echo out >build-x/extra.txt|0"
  "edit before the build only|echo two >>source.txt||0"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name before step expected <<<"$entry"
  repo="$scratch/${name// /-}"
  cp -a "$template" "$repo"
  (cd "$repo" && eval "$before")
  rc=0
  err=$(cd "$repo" && GUARD_STEP="$step" QUARN_JOBS=1 scripts/build.sh "$repo/build-x" Release 2>&1 >/dev/null) || rc=$?
  [ "$rc" -eq "$expected" ] || fail "$name: exit $rc, expected $expected ($err)"
  if [ "$expected" -eq 3 ]; then
    [[ "$err" == *"the sources changed while $repo/build-x was building"* ]] || fail "$name: said '$err'"
  fi
done

[ "$failures" -eq 0 ] && echo "build guard: all cases pass"
exit $((failures > 0))
