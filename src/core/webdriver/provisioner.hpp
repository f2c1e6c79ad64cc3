#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/time_limits.hpp"

namespace quellvar::webdriver {

struct ProvisionerOptions {
    // Chrome for Testing's list of versions with their download addresses.
    std::string versions_url =
        "https://googlechromelabs.github.io/chrome-for-testing/"
        "known-good-versions-with-downloads.json";
    // Every download must come from below this address.
    std::string download_base = "https://storage.googleapis.com/chrome-for-testing-public/";
    // Empty: default_cache_dir().
    std::filesystem::path cache_dir;
    // The browser whose version counts. Empty: the installed Chrome
    // (platform/installed_browser.hpp).
    std::filesystem::path browser;
    std::chrono::seconds download_timeout = DOWNLOAD_LIMIT;
    // How long to wait for another download to finish.
    std::chrono::seconds lock_timeout = DOWNLOAD_LOCK_LIMIT;
};

// Obtains a ChromeDriver that matches the installed browser: from the cache,
// or downloaded from Chrome for Testing, unpacked and checked. Only HTTPS
// with verified certificates is used (plain HTTP only to this machine), no
// redirect is followed, the archive may not place anything outside its
// folder, and the unpacked ChromeDriver must report the version that was
// asked for before it is cached. A lock on a lock file (platform::FileLock) keeps two
// downloads apart, also between programs.
class Provisioner {
  public:
    explicit Provisioner(ProvisionerOptions options = {});

    // The path of a checked ChromeDriver; throws ProvisionError.
    std::filesystem::path chromedriver_for_installed_chrome();

    // The browser's four-part version, e.g. "156.0.8078.149".
    std::string installed_chrome_version() const;

    const std::filesystem::path& cache_dir() const { return options_.cache_dir; }
    std::filesystem::path lock_file() const { return lock_file_in(options_.cache_dir); }

    // Under the user's home: ~/.cache/quellvar/chromedriver (XDG_CACHE_HOME
    // honoured).
    static std::filesystem::path default_cache_dir();
    static std::filesystem::path lock_file_in(const std::filesystem::path& cache_dir);
    // Removes the lock file in `cache_dir` when no process holds its lock (a
    // download that was killed left it); a held one stays.
    static void remove_stale_lock_file(const std::filesystem::path& cache_dir);
    // Chrome for Testing's name for this machine: "linux64", "win64", ...
    static std::string platform();

  private:
    std::optional<std::filesystem::path> cached_driver(const std::string& browser_version,
                                                       bool remove_bad);
    std::filesystem::path download_driver(const std::string& browser_version);
    void prepare_cache_dir() const;

    ProvisionerOptions options_;
};

// The first four-part version ("156.0.8078.149") right after `prefix` in a
// program's --version output, e.g. "ChromeDriver 156.0.8078.149 (...)" with
// "ChromeDriver "; with no prefix, the first one anywhere. Only the start of
// the output is read.
std::optional<std::string> version_in_output(std::string_view output, std::string_view prefix);

// What the list of versions at ProvisionerOptions::versions_url offers for
// `platform`: each listed version with its ChromeDriver's address, in the
// list's order. Entries of another form are passed over; nothing when the
// text is not such a list at all.
struct DriverDownload {
    std::string version;
    std::string url;
};
std::optional<std::vector<DriverDownload>> driver_downloads(std::string_view list_text,
                                                            const std::string& platform);

// Picks the driver for a browser version from those available: the same
// version; else the newest with the same first three parts; else the newest
// with the same major version.
std::optional<std::string> choose_driver_version(const std::vector<std::string>& available,
                                                 const std::string& browser_version);

}  // namespace quellvar::webdriver
