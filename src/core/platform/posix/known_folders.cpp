/*
 * Finds the user's folders from environment variables, the account database and fixed names below
 * the home folder. A folder that cannot be determined is an empty result, while program_file()
 * throws instead. The folders are not created here.
 */
#include "platform/known_folders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace quellvar::platform {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> from_environment(const char* name) {
    const char* value = std::getenv(name);
    // A variable that is set but empty counts as unset, so the caller goes on to its next source.
    if (!value || !*value) return std::nullopt;
    return fs::path(value);
}

}  // namespace

std::optional<fs::path> home_folder() {
    if (auto home = from_environment("HOME")) return home;
    const passwd* entry = ::getpwuid(::getuid());
    if (!entry || !entry->pw_dir || !*entry->pw_dir) return std::nullopt;
    return fs::path(entry->pw_dir);
}

std::optional<fs::path> cache_folder() {
    if (auto cache = from_environment("XDG_CACHE_HOME")) return cache;
    // With HOME=/home/u and no XDG_CACHE_HOME this is /home/u/.cache, whether or not it exists.
    if (auto home = home_folder()) return *home / ".cache";
    return std::nullopt;
}

std::optional<fs::path> documents_folder() {
    auto home = home_folder();
    if (!home) return std::nullopt;
    std::error_code ec;
    // An error while looking counts as no such folder, and the home folder is used.
    if (fs::is_directory(*home / "Documents", ec)) return *home / "Documents";
    return home;
}

std::optional<fs::path> recovered_files_folder() { return home_folder(); }

fs::path program_file() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) throw std::system_error(ec, "Cannot find the program's own folder");
    return exe;
}

}  // namespace quellvar::platform
