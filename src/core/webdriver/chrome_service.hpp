#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace quellvar::webdriver {

struct ServiceOptions {
    // How long ChromeDriver may take to report ready.
    std::chrono::milliseconds start_timeout{30000};
    // Added to ChromeDriver's environment (and so the browser's): "NAME=value".
    std::vector<std::string> environment;
};

// A ChromeDriver child process listening on a free loopback port. Every
// temporary file of ChromeDriver and its browsers (profiles included) goes
// into a private folder, which stop() removes with the processes.
class ChromeService {
  public:
    // Starts ChromeDriver and returns once it reports ready; throws Error
    // otherwise, leaving nothing behind.
    explicit ChromeService(std::filesystem::path executable, ServiceOptions options = {});
    ~ChromeService();
    ChromeService(const ChromeService&) = delete;
    ChromeService& operator=(const ChromeService&) = delete;

    // http://127.0.0.1:<port>
    const std::string& url() const { return url_; }
    pid_t pid() const { return pid_; }
    const std::filesystem::path& executable() const { return executable_; }
    const std::filesystem::path& temp_dir() const { return temp_dir_; }

    // Asks ChromeDriver to shut down, gives it and its browsers a moment to
    // end, kills what is left of its process group and removes the private
    // folder. Call after the sessions are deleted: ChromeDriver ended with a
    // signal leaves its browsers running. Repeated calls do nothing.
    void stop() noexcept;

  private:
    void start(const ServiceOptions& options);
    std::string output() const;

    std::filesystem::path executable_;
    std::filesystem::path temp_dir_;
    std::string url_;
    pid_t pid_ = -1;
    int output_fd_ = -1;
    std::mutex stop_mutex_;
};

}  // namespace quellvar::webdriver
