// Finding the installed browser and its version. On Windows chrome.exe is
// not on PATH and prints no version, so both come from where Chrome's
// installer leaves them: its App Paths entry and the file's version resource.
#include "platform/installed_browser.hpp"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "platform/process.hpp"
#include "platform_test_support.hpp"

namespace quellvar::platform {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
constexpr wchar_t APP_PATHS_CHROME[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\chrome.exe";

// The user's App Paths entry for chrome.exe, as Chrome's per-user installer
// writes it, removed again when the test ends.
class AppPathsEntry {
  public:
    explicit AppPathsEntry(const std::wstring& value) {
        HKEY key = nullptr;
        made_ = RegCreateKeyExW(HKEY_CURRENT_USER, APP_PATHS_CHROME, 0, nullptr, 0, KEY_SET_VALUE,
                                nullptr, &key, nullptr) == ERROR_SUCCESS;
        if (!made_) return;
        RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
    }
    ~AppPathsEntry() {
        if (made_) RegDeleteKeyW(HKEY_CURRENT_USER, APP_PATHS_CHROME);
    }
    bool made() const { return made_; }

  private:
    bool made_ = false;
};

TEST(InstalledBrowser, FoundThroughItsAppPathsEntryQuotedOrNot) {
    // A folder with a blank and letters outside any ANSI code page, as a
    // user's profile folder may have.
    const fs::path folder = fs::temp_directory_path() / path_of("quellvar browser test José 日本");
    fs::create_directories(folder);
    const fs::path chrome = folder / "chrome.exe";
    fs::copy_file(child_program("process_child"), chrome, fs::copy_options::overwrite_existing);
    for (const std::wstring& value : {chrome.wstring(), L"\"" + chrome.wstring() + L"\""}) {
        const AppPathsEntry entry(value);
        ASSERT_TRUE(entry.made());
        EXPECT_EQ(installed_chrome(), chrome);
    }
    fs::remove_all(folder);
}

TEST(InstalledBrowser, TheVersionComesFromTheFilesVersionResource) {
    wchar_t system[MAX_PATH];
    ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
    const auto version = file_version(fs::path(system) / L"kernel32.dll");
    ASSERT_TRUE(version);
    EXPECT_TRUE(std::regex_match(*version, std::regex(R"(\d+\.\d+\.\d+\.\d+)"))) << *version;

    // Our own test programs carry no version resource; a missing file none.
    EXPECT_FALSE(file_version(child_program("process_child")));
    EXPECT_FALSE(file_version(fs::temp_directory_path() / "quellvar-no-such-program.exe"));
}
#else
TEST(InstalledBrowser, TheVersionIsNeverReadFromTheFileOnPosix) {
    EXPECT_FALSE(file_version(program_file()));
}
#endif

}  // namespace
}  // namespace quellvar::platform
