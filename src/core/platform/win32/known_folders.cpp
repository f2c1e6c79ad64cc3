#include "platform/known_folders.hpp"

#include <windows.h>
// Defines the known folders' ids here rather than taking them from uuid.lib.
#include <initguid.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <memory>
#include <string>
#include <system_error>

namespace quellvar::platform {

namespace {

std::optional<std::filesystem::path> known_folder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    const HRESULT result = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path);
    // Freed whether the call succeeded or not.
    const std::unique_ptr<wchar_t, decltype(&CoTaskMemFree)> owned(path, &CoTaskMemFree);
    if (FAILED(result) || !path || !*path) return std::nullopt;
    return std::filesystem::path(path);
}

}  // namespace

std::optional<std::filesystem::path> home_folder() { return known_folder(FOLDERID_Profile); }

std::optional<std::filesystem::path> cache_folder() { return known_folder(FOLDERID_LocalAppData); }

std::optional<std::filesystem::path> documents_folder() { return known_folder(FOLDERID_Documents); }

std::optional<std::filesystem::path> recovered_files_folder() { return documents_folder(); }

std::filesystem::path program_file() {
    // Paths may be longer than MAX_PATH; a name that did not fit comes back
    // cut short and filling the buffer.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                                    "cannot name this program's file");
        }
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

}  // namespace quellvar::platform
