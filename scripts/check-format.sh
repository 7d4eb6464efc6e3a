#!/usr/bin/env bash
# Checks that every C++ file of the project is laid out as .clang-format
# says; prints the files that are not. `scripts/check-format.sh --fix`
# reformats them instead.
set -euo pipefail
cd "$(dirname "$0")/.."
# Files not yet added count too, so that a new file is laid out before its
# first commit.
mapfile -t files < <(git ls-files --cached --others --exclude-standard '*.cpp' '*.hpp')
if [ "${1:-}" = --fix ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
if ! clang-format --dry-run --Werror "${files[@]}" 2>/dev/null; then
  clang-format --dry-run "${files[@]}" 2>&1 | grep -o '^[^:]*\.[ch]pp' | sort -u | sed 's/^/not formatted: /'
  echo "check-format: run scripts/check-format.sh --fix" >&2
  exit 1
fi
echo "check-format: ${#files[@]} files formatted"
