#pragma once

#include <filesystem>
#include <string>

#include "platform/files.hpp"

namespace quellvar {

// The output path of a run: the file name in the folder, with ".xlsx" added
// unless the name already ends with it in any letter case.
std::filesystem::path workbook_path(const std::string& folder_path, const std::string& filename);

// The words of the names a run gives the files it keeps aside: a workbook
// (and its CSV) it could not write in its own folder, an earlier workbook
// (with its journal and CSV) that it found at its workbook's place, a
// journal it cannot read.
inline constexpr const char* RECOVERED_WORD = "recovered";
inline constexpr const char* PREVIOUS_WORD = "previous";
inline constexpr const char* DAMAGED_WORD = "damaged";

// The n-th name made from `name` and `word`: "leads (recovered).xlsx", then
// "leads (recovered 2).xlsx" and so on, up to MOST_NAMES_BESIDE.
inline constexpr int MOST_NAMES_BESIDE = 10001;
std::filesystem::path name_beside(const std::filesystem::path& name, const std::string& word,
                                  int n);

// A free name in `folder` for a file that must not replace anything: the
// first of name_beside's names that is free. With `with_companions`, the
// files that go with a workbook of that name must be free too: its run
// journal and its CSV. Throws std::runtime_error when no name is free.
std::filesystem::path free_name_beside(const std::filesystem::path& folder,
                                       const std::filesystem::path& name, const std::string& word,
                                       bool with_companions = false);

// The longest of the names of the files a run may keep beside its workbook
// named `workbook_name`, the workbook's own among them: the temporary file
// it is written to, the run journal and SQLite's files beside it, the CSV,
// and the names that files kept aside may take, numbers and all. A name the file
// system takes for this one, it takes for all.
std::filesystem::path longest_companion_name(const std::filesystem::path& workbook_name);

// Renames `from` to `to` unless something is at `to` already; throws
// std::filesystem::filesystem_error (EEXIST when `to` is taken). Never
// replaces a file, even one that appeared a moment before.
using platform::rename_no_replace;

}  // namespace quellvar
