#!/usr/bin/env bash
# Lists the C++ files that clang-format 14 would change and fails if there
# are any. `--fix` formats them in place instead.
set -euo pipefail
cd "$(dirname "$0")/.."

FORMAT=${CLANG_FORMAT:-clang-format-14}
mapfile -t files < <(git ls-files '*.cpp' '*.hpp' '*.h')

if [ "${1:-}" = "--fix" ]; then
  "$FORMAT" -i "${files[@]}"
  exit 0
fi

differ=()
for f in "${files[@]}"; do
  if ! "$FORMAT" --dry-run --Werror "$f" >/dev/null 2>&1; then
    differ+=("$f")
  fi
done

if [ ${#differ[@]} -ne 0 ]; then
  echo "Not formatted with $FORMAT (run 'make format' to fix):"
  printf '  %s\n' "${differ[@]}"
  exit 1
fi
echo "All ${#files[@]} C++ files are formatted."
# Paths stay out of the ANSI code page (a Windows build would break on them).
./scripts/ansi-path-check.sh
# Each folder of the core includes only itself and the folders below it
# (scripts/include-floors.py).
/usr/bin/python3 scripts/include-floors.py
