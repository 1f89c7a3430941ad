#!/usr/bin/env bash
# The format check on a scratch copy: a formatted file passes, a file with a wrong
# indent or a wrong include order fails and is named, and formatting mends it.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
format="$root/scripts/format.sh"
scratch=$(mktemp -d "${QUARN_TEST_TMP:-${TMPDIR:-/tmp}}/format-check-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Runs the check; sets $out and $rc.
check() {
  rc=0
  out=$("$format" --check "$@" 2>/dev/null) || rc=$?
}

# A small source in its formatted form stands for a well-formatted file; it is the
# test's own so that edits to the tree never change what the test sees. Every copy
# keeps the file name, which decides the file's own header.
mkdir "$scratch/good" "$scratch/indent" "$scratch/includes"
good="$scratch/good/files.cpp"
cat >"$scratch/source.cpp" <<'SOURCE'
#include "quarn/core/settings/files.hpp"

#include <string>
#include <vector>

namespace quarn::core::settings {

std::vector<std::string> names(const std::string& a, const std::string& b) { return {a, b}; }

}  // namespace quarn::core::settings
SOURCE
clang-format --style="file:$root/.clang-format" --assume-filename="$good" <"$scratch/source.cpp" >"$good"
rm "$scratch/source.cpp"

# Bad copies: a block indented by four spaces, and two includes of one group swapped.
awk '/^namespace / && !done { print; getline; print "    int badly_indented = 0;"; done = 1 } { print }' \
  "$good" >"$scratch/indent/files.cpp"
awk '/^#include </ && !held { held = $0; next } held && /^#include </ && !swapped { print; print held; swapped = 1; next } { print }' \
  "$good" >"$scratch/includes/files.cpp"
cmp -s "$good" "$scratch/indent/files.cpp" && fail "indent copy is not different"
cmp -s "$good" "$scratch/includes/files.cpp" && fail "include copy is not different"

check "$good"
[ "$rc" -eq 0 ] && [ -z "$out" ] || fail "formatted file: exit $rc, listed '$out'"

for bad in indent includes; do
  check "$good" "$scratch/$bad/files.cpp"
  [ "$rc" -eq 1 ] || fail "$bad: exit $rc, expected 1"
  [ "$out" = "$scratch/$bad/files.cpp" ] || fail "$bad: listed '$out', expected only the bad file"
done

# A folder stands for its sources; only the bad ones are listed, in order.
check "$scratch"
expected=$(printf '%s\n' "$scratch/includes/files.cpp" "$scratch/indent/files.cpp")
[ "$rc" -eq 1 ] && [ "$out" = "$expected" ] || fail "folder: exit $rc, listed '$out'"

# Formatting the folder mends both copies into the formatted text.
"$format" "$scratch"
check "$scratch"
[ "$rc" -eq 0 ] && [ -z "$out" ] || fail "after formatting: exit $rc, listed '$out'"
cmp -s "$good" "$scratch/includes/files.cpp" || fail "include order not restored"

check "$scratch/missing.cpp"
[ "$rc" -eq 2 ] || fail "missing file: exit $rc, expected 2"

[ "$failures" -eq 0 ] && echo "format check: all cases pass"
exit $((failures > 0))
