#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "log_callback.hpp"
#include "webdriver/chrome_service.hpp"
#include "webdriver/provisioner.hpp"
#include "webdriver/session.hpp"

namespace quellvar::webdriver {

class CancelToken;

// A browser of its own: the ChromeDriver process and the session on it.
class Driver {
  public:
    // Starts ChromeDriver from `chromedriver` and opens a session with
    // `chrome`; throws Error, leaving nothing running, if either fails.
    static std::unique_ptr<Driver> start(
        const std::filesystem::path& chromedriver, const ChromeOptions& chrome,
        const ServiceOptions& service = {},
        std::chrono::milliseconds command_timeout = Session::DEFAULT_COMMAND_TIMEOUT);

    // Quits, ignoring failures.
    ~Driver();
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    Session& session() const { return *session_; }
    const std::shared_ptr<Session>& shared_session() const { return session_; }
    const ChromeService& service() const { return *service_; }

    // Deletes the session (the browser closes), shuts ChromeDriver down, kills
    // whatever of either is still running and removes their temporary files,
    // whatever state the browser is in. May be called from another thread
    // while a command is under way: that command then fails. If deleting the
    // session failed, throws that error after everything else is done.
    // Repeated calls do nothing.
    void quit();

  private:
    Driver(std::unique_ptr<ChromeService> service, std::shared_ptr<Session> session);

    std::unique_ptr<ChromeService> service_;
    std::shared_ptr<Session> session_;
    std::mutex quit_mutex_;
    bool quit_ = false;
};

// What differs between a test and the program's own run.
struct DriverOptions {
    // Appended to the program's Chrome arguments (tests: --no-sandbox etc.).
    std::vector<std::string> extra_chrome_args;
    // The ChromeDriver of the first attempt; empty: find_chromedriver().
    std::filesystem::path chromedriver;
    // The browser; empty: ChromeDriver finds it.
    std::filesystem::path chrome_binary;
    ProvisionerOptions provisioner;
    ServiceOptions service;
    // How long one command may take before ChromeDriver counts as silent.
    std::chrono::milliseconds command_timeout = Session::DEFAULT_COMMAND_TIMEOUT;
};

// The arguments the program starts Chrome with, in order. The browser keeps
// its sandbox.
std::vector<std::string> program_chrome_arguments();

// A ChromeDriver on PATH or in the usual install places; throws Error.
std::filesystem::path find_chromedriver();

// Starts the browser for a run. The first attempt uses a ChromeDriver found
// here; if that fails, for whatever reason, the provisioner supplies one that
// matches the installed Chrome. When both fail, logs "Driver Error: {e}" with
// the second failure and returns null. A start called off through `cancel`
// (before or while it runs) returns null without a line and leaves nothing
// running; a ChromeDriver download under way is not interrupted.
std::unique_ptr<Driver> initialize_driver(const LogCallback& log, const DriverOptions& options = {},
                                          CancelToken* cancel = nullptr);

}  // namespace quellvar::webdriver
