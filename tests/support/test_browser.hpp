#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/browser_slot.hpp"
#include "temp_dir.hpp"
#include "webdriver/driver.hpp"

namespace quellvar::testing {

// Marks every ChromeDriver and browser a test starts, so that the suite can
// find any left behind (tests/check_no_stray_browsers.sh).
inline constexpr const char* BROWSER_MARK_NAME = "QUELLVAR_TEST_BROWSER";
std::string browser_mark();

// Marks the processes of one test's browsers with the folder the test gave
// test_driver_options, so that a test can find its own among those of the
// tests running beside it.
inline constexpr const char* OWNER_MARK_NAME = "QUELLVAR_TEST_OWNER";

// The running processes that carry `dir`'s owner mark, only those whose
// name (as /proc/PID/comm gives it) is `name` unless it is empty.
std::vector<pid_t> test_browser_processes(const std::filesystem::path& dir,
                                          const std::string& name = "");
// A "NAME=value" entry that marks the browsers of one test alone, so that the
// test can tell that none of them is left while other tests' browsers run:
// add it to the service's environment (or the environment of a program the
// test starts). Unique within the test process.
std::string unique_mark(const std::string& name);

// How many processes carry the environment entry `mark` (zombies do not
// count); the ones that carry it, as "pid:name", for messages.
int processes_carrying(const std::string& mark);
std::vector<pid_t> pids_carrying(const std::string& mark);

// Whether a browser started with `command_line` got `argument`. ChromeDriver
// merges its own disabled features into ours, so a --disable-features
// argument counts as given when each of its features is in the one list the
// browser got.
bool browser_got_argument(const std::vector<std::string>& command_line,
                          const std::string& argument);
std::string describe_processes_carrying(const std::string& mark);

// Waits up to `limit` for the marked processes to be gone; true if they are.
bool no_process_carrying(const std::string& mark, std::chrono::milliseconds limit);

// Options for a test browser. Tests run as root here, where Chromium will
// not start with its sandbox; the program itself never drops the sandbox.
// The provisioner points at a closed local port, so no test reaches the
// internet, and caches into `dir`.
webdriver::DriverOptions test_driver_options(const std::filesystem::path& dir);

// The arguments the tests add: no sandbox, no background traffic, a fresh
// profile in `profile`.
std::vector<std::string> test_chrome_arguments(const std::filesystem::path& profile);

// A browser started the way the program starts it, plus the test flags.
class TestBrowser {
  public:
    TestBrowser();
    ~TestBrowser();

    webdriver::Driver& driver() { return *driver_; }
    webdriver::Session& session() { return driver_->session(); }
    const TempDir& dir() const { return dir_; }
    std::vector<std::string> log() const;

  private:
    TempDir dir_;
    mutable std::mutex log_mutex_;
    std::vector<std::string> log_;
    std::unique_ptr<webdriver::Driver> driver_;
};

}  // namespace quellvar::testing
