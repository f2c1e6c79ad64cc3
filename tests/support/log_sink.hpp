#pragma once

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "log/log_callback.hpp"

namespace quellvar {

// Collects every line a run, or a browser start, logs.
class LogSink {
  public:
    LogCallback callback() {
        return [this](const std::string& line) {
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
        };
    }
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // Every line, each ended by a newline: for failure messages.
    std::string text() const {
        std::string all;
        for (const auto& line : lines()) all += line + "\n";
        return all;
    }
    bool contains(const std::string& line) const {
        auto all = lines();
        return std::find(all.begin(), all.end(), line) != all.end();
    }
    int count_starting(const std::string& prefix) const {
        int n = 0;
        for (const auto& line : lines()) n += line.starts_with(prefix) ? 1 : 0;
        return n;
    }
    // Blocks until a line starting with `prefix` has been logged.
    bool wait_for(const std::string& prefix, std::chrono::milliseconds limit) const {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (count_starting(prefix) > 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace quellvar
