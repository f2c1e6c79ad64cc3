#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quellvar::platform {

// Google Chrome (or Chromium) as installed on this computer, or nothing.
// POSIX: google-chrome, google-chrome-stable, chromium or chromium-browser on
// PATH. Windows, where chrome.exe is not on PATH: the App Paths entry that
// Chrome's installer writes (the user's, then the machine's), else
// Google\Chrome\Application\chrome.exe under Program Files, Program Files
// (x86) and the user's LocalAppData, the first that is there.
std::optional<std::filesystem::path> installed_chrome();

// The version a program file carries in its version resource, as four
// numbers with dots ("131.0.6778.86"), or nothing when it carries none.
// Windows only: there `chrome.exe --version` prints nothing. Always nothing
// on POSIX, where programs carry no such resource.
std::optional<std::string> file_version(const std::filesystem::path& program);

}  // namespace quellvar::platform
