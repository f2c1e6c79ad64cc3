#include "webdriver/chrome_service.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <regex>
#include <system_error>
#include <thread>

#include "webdriver/error.hpp"
#include "webdriver/process.hpp"
#include "webdriver/remote_connection.hpp"
#include "webdriver/session.hpp"

namespace quellvar::webdriver {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::filesystem::path make_private_dir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quellvar-chrome-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        throw Error("cannot make a temporary folder for the browser: " +
                    std::system_category().message(errno));
    }
    return pattern;
}

// Waits until `done` holds or the time is up; true if it held.
template <class Predicate>
bool wait_for(Predicate done, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

}  // namespace

ChromeService::ChromeService(std::filesystem::path executable, ServiceOptions options)
    : executable_(std::move(executable)) {
    try {
        start(options);
    } catch (const std::exception& e) {
        stop();
        throw Error("ChromeDriver " + executable_.string() + " did not start: " + e.what());
    }
}

ChromeService::~ChromeService() { stop(); }

void ChromeService::start(const ServiceOptions& options) {
    temp_dir_ = make_private_dir();

    // ChromeDriver's output goes to an unnamed file: unlike a pipe, it never
    // fills up and blocks a ChromeDriver that nobody reads any more.
    std::string name = (temp_dir_ / "output-XXXXXX").string();
    output_fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (output_fd_ < 0) throw std::system_error(errno, std::generic_category(), "output file");
    ::unlink(name.c_str());

    SpawnOptions spawn;
    spawn.environment = options.environment;
    spawn.environment.push_back("TMPDIR=" + temp_dir_.string());
    spawn.output_fd = output_fd_;
    // Port 0: ChromeDriver binds a free port itself and names it, so no
    // other process can take the port between choosing and binding it.
    pid_ = spawn_process({executable_.string(), "--port=0"}, spawn);

    const auto deadline = Clock::now() + options.start_timeout;
    const std::regex started(R"(started successfully on port (\d+))");
    auto time_left = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    };
    std::string port;
    const bool announced = wait_for(
        [&] {
            const std::string text = output();
            std::smatch match;
            if (std::regex_search(text, match, started)) {
                port = match[1].str();
                return true;
            }
            if (has_exited(pid_)) throw Error("it ended at once: " + text);
            return false;
        },
        time_left());
    if (!announced) throw Error("it named no port: " + output());
    url_ = "http://127.0.0.1:" + port;

    std::string last_problem = "no reply";
    const bool ready = wait_for(
        [&] {
            try {
                RemoteConnection connection(1s);
                const nlohmann::json status =
                    connection.call("GET", url_ + std::string(route_of(Command::Status).path));
                if (status.is_object() && status.value("ready", false)) return true;
                last_problem = "it reports not ready: " + status.dump();
            } catch (const Error& e) {
                last_problem = e.what();
            }
            if (has_exited(pid_)) throw Error("it ended: " + output());
            return false;
        },
        time_left());
    if (!ready) throw Error(last_problem);
}

std::string ChromeService::output() const {
    std::string text;
    char buffer[4096];
    off_t offset = 0;
    while (text.size() < 65536) {
        const ssize_t n = ::pread(output_fd_, buffer, sizeof buffer, offset);
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
        offset += n;
    }
    return text;
}

void ChromeService::stop() noexcept {
    std::lock_guard lock(stop_mutex_);
    try {
        if (pid_ > 0) {
            bool shutting_down = false;
            if (!url_.empty() && !has_exited(pid_)) {
                try {
                    RemoteConnection connection(5s);
                    connection.request("GET", url_ + std::string(route_of(Command::Shutdown).path),
                                       nullptr);
                    shutting_down = true;
                } catch (const Error&) {
                    // Not answering: it is killed below.
                }
            }
            // ChromeDriver is reaped last: until then its pid, and with it the
            // group id, cannot be given to another process.
            auto all_ended = [this] {
                return has_exited(pid_) && live_group_members(pid_).empty();
            };
            if (!wait_for(all_ended, shutting_down ? 5s : 0s)) {
                wait_for(
                    [&] {
                        kill_process_group(pid_);
                        return all_ended();
                    },
                    5s);
            }
            reap_process(pid_);
            pid_ = -1;
        }
        if (output_fd_ >= 0) {
            ::close(output_fd_);
            output_fd_ = -1;
        }
        if (!temp_dir_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(temp_dir_, ec);
            temp_dir_.clear();
        }
    } catch (...) {
        // stop() runs from destructors; whatever failed here cannot be mended.
    }
}

}  // namespace quellvar::webdriver
