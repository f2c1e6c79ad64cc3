#include "workbook_path.hpp"

#include "carrier_text.hpp"

namespace quellvar {

std::filesystem::path workbook_path(const std::string& folder_path, const std::string& filename) {
    std::string name = filename;
    if (!to_lower(name).ends_with(".xlsx")) name += ".xlsx";
    return std::filesystem::path(folder_path) / name;
}

}  // namespace quellvar
