#pragma once

#include <filesystem>
#include <string>

#include "platform/files.hpp"

namespace quellvar {

// The output path of a run: the file name in the folder, with ".xlsx" added
// unless the name already ends with it in any letter case.
std::filesystem::path workbook_path(const std::string& folder_path, const std::string& filename);

// A free name in `folder` for a file that must not replace anything, made
// from `name` and `word`: "leads (recovered).xlsx", then "leads (recovered
// 2).xlsx" and so on. With `with_journal`, the name's run journal must be
// free too. Throws std::runtime_error when no name is free.
std::filesystem::path free_name_beside(const std::filesystem::path& folder,
                                       const std::filesystem::path& name, const std::string& word,
                                       bool with_journal = false);

// Renames `from` to `to` unless something is at `to` already; throws
// std::filesystem::filesystem_error (EEXIST when `to` is taken). Never
// replaces a file, even one that appeared a moment before.
using platform::rename_no_replace;

}  // namespace quellvar
