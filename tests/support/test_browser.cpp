#include "test_browser.hpp"

#include <stdexcept>

namespace quellvar::testing {

std::string browser_mark() { return QUELLVAR_BINARY_DIR; }

std::vector<std::string> test_chrome_arguments(const std::filesystem::path& profile) {
    return {"--no-sandbox",   "--disable-background-networking",
            "--no-first-run", "--disable-component-update",
            "--disable-sync", "--user-data-dir=" + profile.string()};
}

webdriver::DriverOptions test_driver_options(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir / "profile");
    webdriver::DriverOptions options;
    options.extra_chrome_args = test_chrome_arguments(dir / "profile");
    options.service.environment = {std::string(BROWSER_MARK_NAME) + "=" + browser_mark()};
    options.provisioner.versions_url = "http://127.0.0.1:9/versions.json";
    options.provisioner.download_base = "http://127.0.0.1:9/";
    options.provisioner.cache_dir = dir / "driver-cache";
    return options;
}

TestBrowser::TestBrowser() {
    driver_ = webdriver::initialize_driver(
        [this](const std::string& line) {
            std::lock_guard lock(log_mutex_);
            log_.push_back(line);
        },
        test_driver_options(dir_.path()));
    if (!driver_) {
        std::string lines;
        for (const auto& line : log()) lines += line + "\n";
        throw std::runtime_error("the test browser did not start:\n" + lines);
    }
}

TestBrowser::~TestBrowser() { driver_.reset(); }

std::vector<std::string> TestBrowser::log() const {
    std::lock_guard lock(log_mutex_);
    return log_;
}

}  // namespace quellvar::testing
