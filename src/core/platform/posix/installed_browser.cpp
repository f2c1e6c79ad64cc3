/*
 * Looks for Chrome or Chromium by trying four command names on PATH in order and taking the first
 * one found; file_version() reports no version for any path.
 */
#include "platform/installed_browser.hpp"

#include "platform/process.hpp"

namespace quellvar::platform {

std::optional<std::filesystem::path> installed_chrome() {
    for (const char* name :
         {"google-chrome", "google-chrome-stable", "chromium", "chromium-browser"}) {
        if (auto found = find_on_path(name)) return found;
    }
    return std::nullopt;
}

std::optional<std::string> file_version(const std::filesystem::path&) { return std::nullopt; }

}  // namespace quellvar::platform
