#!/usr/bin/env bash
# Formats C and C++ sources with the repository's .clang-format.
# Usage: scripts/format.sh [--check] [FILE_OR_FOLDER...]
# Without paths: every tracked source under libs, app and bench. A folder stands for
# the sources inside it. --check changes nothing: it lists the files that differ from
# their formatted form and exits 1 when there is any.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
style="file:$root/.clang-format"
clang_format=${CLANG_FORMAT:-clang-format}

check=0
if [ "${1:-}" = "--check" ]; then
  check=1
  shift
fi

if ! command -v "$clang_format" >/dev/null 2>&1; then
  echo "format: $clang_format not found (scripts/install-deps.sh installs it)" >&2
  exit 2
fi

# Vendored or generated sources would be left out here; the tree tracks none today.
files=()
if [ $# -eq 0 ]; then
  mapfile -t files < <(git -C "$root" ls-files -- 'libs/*' 'app/*' 'bench/*' |
    grep -E '\.(cpp|hpp|h|c)$' | sed "s|^|$root/|")
else
  for path in "$@"; do
    if [ -d "$path" ]; then
      mapfile -t -O "${#files[@]}" files < <(find "$path" -type f \
        \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' -o -name '*.c' \) | sort)
    elif [ -f "$path" ]; then
      files+=("$path")
    else
      echo "format: no such file or folder: $path" >&2
      exit 2
    fi
  done
fi

[ ${#files[@]} -gt 0 ] || exit 0
if [ "$check" -eq 0 ]; then
  exec "$clang_format" --style="$style" -i "${files[@]}"
fi

# One clang-format for many files: it reports each place that would change, so a
# file is unformatted when it is named there; starting it once per file took most of
# the check's time. A file it cannot read, or a clang-format that fails, also counts.
status=0
report=$(printf '%s\0' "${files[@]}" |
  xargs -0 -r -n 64 -P 4 "$clang_format" --style="$style" --dry-run 2>&1) || status=$?
mapfile -t unformatted < <(printf '%s\n' "$report" |
  sed -n -e 's|^\(.*\):[0-9]*:[0-9]*: warning: code should be clang-formatted.*|\1|p' \
    -e 's|^[Ee]rror reading \(.*\): .*|\1|p' | sed "s|^$root/||" | sort -u)
if [ "$status" -ne 0 ] && [ ${#unformatted[@]} -eq 0 ]; then
  printf '%s\n' "$report" >&2
  echo "format: $clang_format failed" >&2
  exit 1
fi
if [ ${#unformatted[@]} -gt 0 ]; then
  printf '%s\n' "${unformatted[@]}"
  echo "format: ${#unformatted[@]} file(s) not formatted; run scripts/format.sh" >&2
  exit 1
fi
