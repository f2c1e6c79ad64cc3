#pragma once
// The walk done with Python's Selenium bindings, for the benchmarks that
// weigh ours against it: bench/selenium_walk.py in a process of its own on a
// ChromeDriver, told each MC number through a named pipe, answering one
// "RESULT {json}" line per carrier on its standard output.

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fake_fmcsa_site.hpp"
#include "platform/process.hpp"

namespace quellvar::bench {

class SeleniumWalkProcess {
  public:
    // Starts the walk on the ChromeDriver at `driver_url` with Chrome's
    // `chrome_args`; its named pipe goes into `dir`, `environment` is added
    // to its own. Returns once it has prepared the query page.
    SeleniumWalkProcess(const std::string& driver_url, const testing::FakeFmcsaSite& site,
                        const std::vector<std::string>& chrome_args,
                        const std::filesystem::path& dir,
                        std::vector<std::string> environment = {}) {
        const std::filesystem::path fifo = dir / "selenium-commands";
        if (::mkfifo(fifo.c_str(), 0600) != 0) throw std::runtime_error("cannot make a named pipe");
        // Read and write: opening never waits for the reader, and the reader
        // sees the end only when this side closes.
        commands_ = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
        int out[2];
        if (commands_ < 0 || ::pipe2(out, O_CLOEXEC) != 0)
            throw std::runtime_error("cannot make pipes");
        replies_ = out[0];
        platform::SpawnOptions options;
        options.output = out[1];
        options.environment = std::move(environment);
        pid_ = platform::spawn_process({"/usr/bin/python3", QUELLVAR_BENCH_DIR "/selenium_walk.py",
                                        driver_url, site.safer_url(), site.open_data_url(),
                                        nlohmann::json(chrome_args).dump(), fifo.string()},
                                       options);
        ::close(out[1]);
        const std::string ready = read_line(std::chrono::seconds(120));
        if (ready != "READY") fail("the Selenium walk did not start", ready);
    }
    ~SeleniumWalkProcess() {
        if (commands_ >= 0) ::close(commands_);  // the end of the commands: Python quits
        if (pid_ > 0) {
            bool ended = false;
            for (int i = 0; i < 300 && !(ended = platform::has_exited(pid_)); ++i) {
                pollfd p{replies_, POLLIN, 0};
                if (::poll(&p, 1, 100) > 0) {
                    char drain[4096];
                    if (::read(replies_, drain, sizeof drain) <= 0) continue;
                }
            }
            if (!ended) platform::kill_process_group(pid_);
            platform::reap_process(pid_);
        }
        if (replies_ >= 0) ::close(replies_);
    }
    SeleniumWalkProcess(const SeleniumWalkProcess&) = delete;
    SeleniumWalkProcess& operator=(const SeleniumWalkProcess&) = delete;

    // Walks one MC number; returns its RESULT: "mc", "seconds", "lookup",
    // "commands", "record" (null for none) and "lines".
    nlohmann::json walk(long mc) {
        const std::string command = std::to_string(mc) + "\n";
        if (::write(commands_, command.data(), command.size()) !=
            static_cast<ssize_t>(command.size())) {
            throw std::runtime_error("cannot tell the Selenium walk its next number");
        }
        std::string line;
        do {
            line = read_line(std::chrono::seconds(300));
        } while (!line.starts_with("RESULT "));
        nlohmann::json result = nlohmann::json::parse(line.substr(7), nullptr, false);
        if (result.is_discarded()) fail("the Selenium walk's reply is not JSON", line);
        return result;
    }

  private:
    using Clock = std::chrono::steady_clock;

    [[noreturn]] void fail(const std::string& what, const std::string& last) {
        throw std::runtime_error(what + ": " + seen_ + last);
    }

    // One line of the child's output (its warnings included, kept for the
    // failure message).
    std::string read_line(std::chrono::milliseconds limit) {
        const auto deadline = Clock::now() + limit;
        while (true) {
            const auto end = buffer_.find('\n');
            if (end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                if (!line.starts_with("RESULT ")) seen_ += line + "\n";
                return line;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) fail("the Selenium walk did not answer in time", buffer_);
            pollfd p{replies_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char chunk[65536];
            const ssize_t n = ::read(replies_, chunk, sizeof chunk);
            if (n <= 0) fail("the Selenium walk ended", buffer_);
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    pid_t pid_ = -1;
    int commands_ = -1;
    int replies_ = -1;
    std::string buffer_;
    std::string seen_;
};

}  // namespace quellvar::bench
