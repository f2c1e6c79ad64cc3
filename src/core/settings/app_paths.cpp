#include "settings/app_paths.hpp"

#include <system_error>

#include "platform/known_folders.hpp"

namespace quellvar {

std::filesystem::path program_dir() { return platform::program_file().parent_path(); }

std::filesystem::path find_assets_dir(const std::filesystem::path& program_folder) {
    const std::filesystem::path beside = program_folder / "assets";
    const std::filesystem::path installed =
        program_folder.parent_path() / "share" / "quellvar" / "assets";
    std::error_code ec;
    if (std::filesystem::is_directory(beside, ec)) return beside;
    if (std::filesystem::is_directory(installed, ec)) return installed;
    return beside;
}

std::filesystem::path assets_dir() { return find_assets_dir(program_dir()); }

}  // namespace quellvar
