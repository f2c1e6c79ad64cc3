#pragma once

#include <filesystem>
#include <string>

namespace quellvar {

// The output path of a run: the file name in the folder, with ".xlsx" added
// unless the name already ends with it in any letter case.
std::filesystem::path workbook_path(const std::string& folder_path, const std::string& filename);

}  // namespace quellvar
