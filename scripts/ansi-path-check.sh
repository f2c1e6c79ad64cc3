#!/usr/bin/env bash
# Paths go to and from the program's text as UTF-8 (platform/path_text.hpp),
# never through path::string() or a path made from a std::string: with
# Visual Studio's library both go through the ANSI code page, which cannot
# hold most user names and so breaks every path under the user's profile.
# Lists each use in the program's sources and fails if there is one. The
# POSIX side of the platform layer is exempt: there a path is bytes.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t files < <(git ls-files 'src/*.cpp' 'src/*.hpp' ':!src/core/platform/posix/*')
found=0
# path::string(), path::generic_string() (any member by those names: the
# program keeps no other type with them).
if grep -nE '\.(generic_)?string\(\)' "${files[@]}"; then found=1; fi
# A path made from text that is not a literal: fs::path(x) or
# std::filesystem::path(x), a literal alone (ASCII by our own choice) aside.
# The Win32 side makes its paths from UTF-16, and path_text.hpp is the one
# place that converts.
mapfile -t portable < <(printf '%s\n' "${files[@]}" |
  grep -vE '^src/core/platform/(win32/|path_text\.hpp$)')
if grep -nE '(fs|std::filesystem)::path\((["a-zA-Z_(]|L")' "${portable[@]}" |
  grep -vE '(fs|std::filesystem)::path\(L?"[^"]*"\)'; then found=1; fi
if [ "$found" -ne 0 ]; then
  echo "Paths above go through the ANSI code page on Windows: use platform::path_text()"
  echo "and platform::path_from_text() (src/core/platform/path_text.hpp) instead."
  exit 1
fi
echo "No path goes through the ANSI code page (${#files[@]} files)."
