#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.hpp"
#include "shared/time_limits.hpp"

namespace quellvar::webdriver {

class CancelToken;

struct ServiceOptions {
    // How long ChromeDriver may take to report ready.
    std::chrono::milliseconds start_timeout = DRIVER_START_LIMIT;
    // Added to ChromeDriver's environment (and so the browser's): "NAME=value".
    std::vector<std::string> environment;
    // Calls the start off when cancelled (see started()); not owned, and
    // must outlive the start.
    CancelToken* cancel = nullptr;
};

// A ChromeDriver child process listening on a free loopback port, in a
// process group of its own that the lifeline watches (see platform/lifeline.hpp).
// Every temporary file of ChromeDriver and its browsers (profiles included)
// goes into a private folder, which stop() removes with the processes. The
// folder's name says which process owns it,
// "quellvar-chrome-{pid}-{start}-XXXXXX" with {start} the owner's start time
// (platform::process_start_time), so that each start can remove the folders that
// a killed program left behind, and never a running program's.
class ChromeService {
  public:
    // Starts ChromeDriver and returns once it reports ready; throws Error
    // otherwise, leaving nothing behind, and Cancelled when the options'
    // token was cancelled.
    explicit ChromeService(std::filesystem::path executable, ServiceOptions options = {});
    ~ChromeService();
    ChromeService(const ChromeService&) = delete;
    ChromeService& operator=(const ChromeService&) = delete;

    // http://127.0.0.1:<port>
    const std::string& url() const { return url_; }
    platform::ProcessId pid() const { return pid_; }
    const std::filesystem::path& executable() const { return executable_; }
    const std::filesystem::path& temp_dir() const { return temp_dir_; }

    // Asks ChromeDriver to shut down, gives it and its browsers a moment to
    // end, kills what is left of its process group and removes the private
    // folder. Call after the sessions are deleted: ChromeDriver ended with a
    // signal leaves its browsers running. Repeated calls do nothing.
    void stop() noexcept;

    // Ends ChromeDriver and its browsers at once, from any thread, even
    // while stop() waits for them: for a close that cannot wait for a
    // browser that does not answer. stop() still reaps and cleans up.
    void kill() noexcept;

    // The start is over (a session is open): from now on the options' token
    // no longer reaches this ChromeDriver.
    void started() noexcept;

    // Removes the private folders in `temp_root` whose owner has ended and
    // that belong to this user. Every start does it.
    static void remove_orphaned_folders(const std::filesystem::path& temp_root);

  private:
    void start(const ServiceOptions& options);
    std::string output() const;

    std::filesystem::path executable_;
    std::filesystem::path temp_dir_;
    std::string url_;
    platform::ProcessId pid_ = 0;  // none
    // pid_ while the group may be killed; never a reaped id.
    std::atomic<platform::ProcessId> killable_{0};
    std::unique_ptr<platform::OutputFile> output_;
    CancelToken* cancel_ = nullptr;
    std::mutex stop_mutex_;
};

// The port in ChromeDriver's "... started successfully on port 40123" line
// within its output, or nothing while it has named none.
std::optional<int> announced_port_in(std::string_view output);

}  // namespace quellvar::webdriver
