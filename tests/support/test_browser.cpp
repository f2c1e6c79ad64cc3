/*
 * Ties browser processes to tests through their environment: the driver options put NAME=value
 * marks into the service's environment, and a scan of /proc finds the processes whose environment
 * holds exactly such an entry. The count, the pid list, the description and the wait all rest on
 * that one scan, and each call scans afresh, so two calls can differ when processes start or end
 * in between. TestBrowser starts a browser with these options and gathers its log lines under a
 * mutex.
 */
#include "test_browser.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "test_paths.hpp"

namespace quellvar::testing {

std::string browser_mark() { return binary_dir(); }

std::string unique_mark(const std::string& name) {
    // Atomic, so that threads asking at once get different numbers, while the pid keeps apart test
    // processes that run side by side. The first call with "X" in process 4711 gives "X=4711-1".
    static std::atomic<int> counter{0};
    return name + "=" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

namespace {

bool carries(const std::filesystem::path& proc, const std::string& mark) {
    std::ifstream stat(proc / "stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    // The line reads "pid (name) state ...", and the name may itself hold spaces and parentheses.
    // In "42 (a) b) S 1" the last ')' is the one after b, and the state S stands two places on.
    const auto close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) return false;
    const char state = line[close + 2];
    if (state == 'Z' || state == 'X') return false;
    std::ifstream in(proc / "environ", std::ios::binary);
    // An environ that cannot be read gives an empty string, so its process counts as not carrying
    // the mark.
    const std::string env((std::istreambuf_iterator<char>(in)), {});
    std::size_t at = 0;
    while (at < env.size()) {
        std::size_t end = env.find('\0', at);
        if (end == std::string::npos) end = env.size();
        // Compares the whole entry, not a prefix: the mark "X=7-1" does not match "X=7-12".
        if (env.compare(at, end - at, mark) == 0) return true;
        at = end + 1;
    }
    return false;
}

std::vector<std::string> carrying(const std::string& mark) {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& proc : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = proc.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        if (!carries(proc.path(), mark)) continue;
        std::ifstream comm(proc.path() / "comm");
        std::string command;
        std::getline(comm, command);
        found.push_back(name + ":" + command);
    }
    return found;
}

}  // namespace

std::vector<pid_t> pids_carrying(const std::string& mark) {
    std::vector<pid_t> pids;
    // std::stoi stops at the first character that is no digit, so "4711:chrome" gives 4711.
    for (const auto& process : carrying(mark)) pids.push_back(std::stoi(process));
    return pids;
}

int processes_carrying(const std::string& mark) { return static_cast<int>(carrying(mark).size()); }

std::string describe_processes_carrying(const std::string& mark) {
    std::string text;
    for (const auto& process : carrying(mark)) text += (text.empty() ? "" : " ") + process;
    return text;
}

bool no_process_carrying(const std::string& mark, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The scan comes before the look at the clock, so even a limit of zero scans once. The answer
    // can come later than the limit by one pause and one scan.
    while (processes_carrying(mark) > 0) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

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
    // These tests open windows by script, which the pages of a run may not.
    webdriver::DriverOptions options = test_driver_options(dir_.path());
    options.allow_pop_ups = true;
    driver_ = initialize_driver(
        [this](const std::string& line) {
            std::lock_guard lock(log_mutex_);
            log_.push_back(line);
        },
        options);
    if (!driver_) {
        std::string lines;
        for (const auto& line : log()) lines += line + "\n";
        throw std::runtime_error("the test browser did not start:\n" + lines);
    }
}

// Lets go of the driver while the log, its mutex and the folder still exist: the log callback
// holds `this`, and the browser's profile lies in the folder. driver_ is declared last for the
// same order.
TestBrowser::~TestBrowser() { driver_.reset(); }

std::vector<std::string> TestBrowser::log() const {
    std::lock_guard lock(log_mutex_);
    return log_;
}

std::vector<pid_t> test_browser_processes(const std::filesystem::path& dir,
                                          const std::string& name) {
    std::vector<pid_t> found;
    for (pid_t pid : pids_carrying(std::string(OWNER_MARK_NAME) + "=" + dir.string())) {
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        std::string process_name;
        std::getline(comm, process_name);
        // The kernel cuts a program's comm to 15 characters, so a longer `name` matches nothing.
        if (name.empty() || process_name == name) found.push_back(pid);
    }
    return found;
}

bool browser_got_argument(const std::vector<std::string>& command_line,
                          const std::string& argument) {
    static const std::string FEATURES = "--disable-features=";
    if (!argument.starts_with(FEATURES))
        return std::find(command_line.begin(), command_line.end(), argument) != command_line.end();
    // Commas at both ends make each search match whole names only. Lists "A,B" and "C" become
    // ",A,B,C,", where ",B," is found but a feature "AB" is not.
    std::string disabled = ",";
    for (const auto& arg : command_line) {
        if (arg.starts_with(FEATURES)) disabled += arg.substr(FEATURES.size()) + ",";
    }
    std::stringstream ours(argument.substr(FEATURES.size()));
    for (std::string feature; std::getline(ours, feature, ',');) {
        if (disabled.find("," + feature + ",") == std::string::npos) return false;
    }
    return true;
}

}  // namespace quellvar::testing
