/*
 * Finds the folder of the running executable and, starting from it, the assets folder. A program
 * path that cannot be read throws std::system_error, which assets_dir() passes on.
 */
#include "app_paths.hpp"

#include <system_error>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace quellvar {

std::filesystem::path program_dir() {
#ifdef _WIN32
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        DWORD length =
            ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(),
                                    "Cannot find the program's own folder");
        }
        // A path that does not fit is cut and the buffer's full size returned, so only a smaller
        // length proves it whole; otherwise the buffer doubles and the call repeats.
        if (length < buffer.size()) {
            return std::filesystem::path(std::wstring(buffer.data(), length)).parent_path();
        }
        buffer.resize(buffer.size() * 2);
    }
#else
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) throw std::system_error(ec, "Cannot find the program's own folder");
    return exe.parent_path();
#endif
}

std::filesystem::path find_assets_dir(const std::filesystem::path& program_folder) {
    const std::filesystem::path beside = program_folder / "assets";
    const std::filesystem::path installed =
        program_folder.parent_path() / "share" / "quellvar" / "assets";
    std::error_code ec;
    if (std::filesystem::is_directory(beside, ec)) return beside;
    if (std::filesystem::is_directory(installed, ec)) return installed;
    // With neither folder there, the caller still gets a path, one that may not exist.
    return beside;
}

std::filesystem::path assets_dir() { return find_assets_dir(program_dir()); }

}  // namespace quellvar
