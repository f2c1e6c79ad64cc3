/*
 * Finds an installed Chrome and reads the version number stored in a program file. The search
 * gathers candidate paths in order of preference: the registry's entry for the user, the machine's
 * in both registry views, then the usual place under three known folders. The first absolute path
 * that names an existing file wins. A lookup that fails yields an empty path, which is passed
 * over, so the search goes on.
 */
#include "platform/installed_browser.hpp"

#include <windows.h>
// After windows.h, which these need. The known folders' ids are defined here
// rather than taken from uuid.lib.
#include <initguid.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/process.hpp"

namespace quellvar::platform {

namespace {

constexpr wchar_t APP_PATHS_CHROME[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\chrome.exe";

// The default value of a key as a path (quotes around it taken away, as the
// installer may write them), or an empty path.
std::filesystem::path default_value_path(HKEY root, REGSAM view) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, APP_PATHS_CHROME, 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS) {
        return {};
    }
    std::wstring value;
    DWORD size = 0;
    // This call only asks for the size, which is in bytes and counts the ending zero.
    LSTATUS status = RegGetValueW(key, nullptr, nullptr, RRF_RT_REG_SZ, nullptr, nullptr, &size);
    if (status == ERROR_SUCCESS && size > 0) {
        value.resize(size / sizeof(wchar_t));
        status = RegGetValueW(key, nullptr, nullptr, RRF_RT_REG_SZ, nullptr, value.data(), &size);
        // The second call may write less than was announced, so the length is set again; a value
        // that grew in between fails and leaves an empty string.
        value.resize(status == ERROR_SUCCESS ? size / sizeof(wchar_t) : 0);
    }
    RegCloseKey(key);
    while (!value.empty() && value.back() == L'\0') value.pop_back();
    // The length check keeps a lone quote from counting as both ends.
    if (value.size() >= 2 && value.front() == L'"' && value.back() == L'"') {
        value = value.substr(1, value.size() - 2);
    }
    return value;
}

std::filesystem::path known_folder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    const HRESULT result = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path);
    // Takes ownership before the result is checked, as the buffer must be freed on failure too.
    const std::unique_ptr<wchar_t, decltype(&CoTaskMemFree)> owned(path, &CoTaskMemFree);
    if (FAILED(result) || !path) return {};
    return path;
}

}  // namespace

std::optional<std::filesystem::path> installed_chrome() {
    std::vector<std::filesystem::path> candidates = {
        default_value_path(HKEY_CURRENT_USER, 0),
        default_value_path(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY),
        default_value_path(HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY),
    };
    for (REFKNOWNFOLDERID folder :
         {FOLDERID_ProgramFiles, FOLDERID_ProgramFilesX86, FOLDERID_LocalAppData}) {
        const std::filesystem::path base = known_folder(folder);
        if (!base.empty()) {
            candidates.push_back(base / L"Google" / L"Chrome" / L"Application" / L"chrome.exe");
        }
    }
    for (const auto& candidate : candidates) {
        // A relative path would depend on the current folder.
        if (!candidate.empty() && candidate.is_absolute() && is_executable(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::optional<std::string> file_version(const std::filesystem::path& program) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(program.c_str(), &ignored);
    if (size == 0) return std::nullopt;
    std::vector<unsigned char> data(size);
    if (!GetFileVersionInfoW(program.c_str(), 0, size, data.data())) return std::nullopt;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The result points into data, which must outlive it.
    if (!VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) || !fixed ||
        length < sizeof(VS_FIXEDFILEINFO) || fixed->dwSignature != 0xFEEF04BD) {
        return std::nullopt;
    }
    // Each half packs two 16-bit numbers: 0x00780000 and 0x18B2006D give "120.0.6322.109".
    return std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
           std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
           std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." +
           std::to_string(LOWORD(fixed->dwFileVersionLS));
}

}  // namespace quellvar::platform
