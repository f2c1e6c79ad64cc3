#include "test_browser.hpp"

#include <fstream>
#include <iterator>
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
    options.service.environment = {std::string(BROWSER_MARK_NAME) + "=" + browser_mark(),
                                   std::string(OWNER_MARK_NAME) + "=" + dir.string()};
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

std::vector<pid_t> test_browser_processes(const std::filesystem::path& dir,
                                          const std::string& name) {
    const std::string mark = std::string(OWNER_MARK_NAME) + "=" + dir.string();
    std::vector<pid_t> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string pid_text = entry.path().filename().string();
        if (pid_text.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream environ(entry.path() / "environ", std::ios::binary);
        const std::string block((std::istreambuf_iterator<char>(environ)), {});
        bool marked = false;
        for (std::size_t at = 0; at < block.size();) {
            const std::size_t end = block.find('\0', at);
            const std::string item = block.substr(at, end == std::string::npos ? end : end - at);
            marked = marked || item == mark;
            if (end == std::string::npos) break;
            at = end + 1;
        }
        if (!marked) continue;
        if (!name.empty()) {
            std::ifstream comm(entry.path() / "comm");
            std::string process_name;
            std::getline(comm, process_name);
            if (process_name != name) continue;
        }
        found.push_back(static_cast<pid_t>(std::stol(pid_text)));
    }
    return found;
}

}  // namespace quellvar::testing
