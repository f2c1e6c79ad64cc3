#include "webdriver/chrome_service.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/files.hpp"
#include "platform/lifeline.hpp"
#include "platform/path_text.hpp"
#include "platform/process.hpp"
#include "webdriver/cancel_token.hpp"
#include "webdriver/error.hpp"
#include "webdriver/remote_connection.hpp"
#include "webdriver/session.hpp"
#include "webdriver/wait.hpp"

namespace quellvar::webdriver {

namespace {

using namespace std::chrono_literals;
using namespace platform;
using Clock = std::chrono::steady_clock;

constexpr std::string_view PRIVATE_DIR_PREFIX = "quellvar-chrome-";

// The owner that a private folder's name gives: "{pid}-{start}-XXXXXX".
std::optional<std::pair<ProcessId, unsigned long long>> folder_owner(std::string_view name) {
    if (!name.starts_with(PRIVATE_DIR_PREFIX)) return std::nullopt;
    name.remove_prefix(PRIVATE_DIR_PREFIX.size());
    const char* const end = name.data() + name.size();
    ProcessId pid = 0;
    unsigned long long start = 0;
    auto [after_pid, pid_error] = std::from_chars(name.data(), end, pid);
    if (pid_error != std::errc() || pid <= 0 || after_pid == end || *after_pid != '-')
        return std::nullopt;
    auto [after_start, start_error] = std::from_chars(after_pid + 1, end, start);
    if (start_error != std::errc() || after_start == end || *after_start != '-')
        return std::nullopt;
    return std::pair{pid, start};
}

}  // namespace

std::optional<int> announced_port_in(std::string_view output) {
    constexpr std::string_view ANNOUNCEMENT = "started successfully on port ";
    const auto at = output.find(ANNOUNCEMENT);
    if (at == std::string_view::npos) return std::nullopt;
    output.remove_prefix(at + ANNOUNCEMENT.size());
    // Five digits at most, and no more after them: a port, not a number that
    // merely starts like one.
    int port = 0;
    const auto [end, error] = std::from_chars(
        output.data(), output.data() + std::min<std::size_t>(output.size(), 5), port);
    if (error != std::errc() || port < 1 || port > 65535) return std::nullopt;
    const std::size_t taken = static_cast<std::size_t>(end - output.data());
    if (taken < output.size() && output[taken] >= '0' && output[taken] <= '9') return std::nullopt;
    return port;
}

namespace {

std::filesystem::path make_private_dir() {
    const std::filesystem::path root = std::filesystem::temp_directory_path();
    ChromeService::remove_orphaned_folders(root);
    const ProcessId self = current_process_id();
    const auto start = process_start_time(self);
    if (!start) throw Error("cannot read this program's start time");
    try {
        return create_private_folder(root, std::string(PRIVATE_DIR_PREFIX) + std::to_string(self) +
                                               "-" + std::to_string(*start) + "-");
    } catch (const std::system_error& e) {
        throw Error("cannot make a temporary folder for the browser: " + e.code().message());
    }
}

// Waits until `done` holds or the time is up; true if it held. Throws
// Cancelled once `cancel` (if any) is cancelled, at once during a pause.
template <class Predicate>
bool wait_for(Predicate done, std::chrono::milliseconds limit,
              const CancelToken* cancel = nullptr) {
    const Waited<bool> held = poll_until(
        [&]() -> std::optional<bool> {
            if (done()) return true;
            return std::nullopt;
        },
        limit, 20ms, std::nullopt, cancel);
    if (!held && held.error() == WaitEnd::Cancelled) throw Cancelled();
    return held.has_value();
}

}  // namespace

namespace {

// ChromeDriver asked for a free port of its own and could not listen on it
// for both loopback addresses: another program held the same port number
// on the other one. Another start picks another port.
class PortTaken : public Error {
  public:
    using Error::Error;
};

bool says_port_taken(std::string_view output) {
    return output.find("bind() failed") != std::string_view::npos ||
           output.find("port not available") != std::string_view::npos;
}

constexpr int PORT_TRIES = 3;

}  // namespace

ChromeService::ChromeService(std::filesystem::path executable, ServiceOptions options)
    : executable_(std::move(executable)), cancel_(options.cancel) {
    for (int attempt = 1;; ++attempt) {
        try {
            start(options);
            return;
        } catch (const Cancelled&) {
            stop();
            throw;
        } catch (const PortTaken& e) {
            stop();
            if (attempt < PORT_TRIES) continue;
            throw Error("ChromeDriver " + platform::path_text(executable_) +
                        " did not start: " + e.what());
        } catch (const std::exception& e) {
            stop();
            throw Error("ChromeDriver " + platform::path_text(executable_) +
                        " did not start: " + e.what());
        }
    }
}

ChromeService::~ChromeService() { stop(); }

void ChromeService::remove_orphaned_folders(const std::filesystem::path& temp_root) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(temp_root, ec), end; !ec && it != end;
         it.increment(ec)) {
        const auto owner = folder_owner(platform::path_text(it->path().filename()));
        if (!owner) continue;
        const auto started = process_start_time(owner->first);
        // The same pid with another start time is another process.
        if (started && *started == owner->second) continue;
        if (!is_own_folder(it->path())) continue;
        std::error_code ignored;
        std::filesystem::remove_all(it->path(), ignored);
    }
}

void ChromeService::started() noexcept {
    std::lock_guard lock(stop_mutex_);
    if (cancel_ && pid_ > 0) cancel_->leave(pid_);
    cancel_ = nullptr;
}

void ChromeService::start(const ServiceOptions& options) {
    if (cancel_) cancel_->check();
    temp_dir_ = make_private_dir();

    // ChromeDriver's output goes to an unnamed file: unlike a pipe, it never
    // fills up and blocks a ChromeDriver that nobody reads any more.
    output_ = std::make_unique<OutputFile>(temp_dir_);

    SpawnOptions spawn;
    spawn.environment = options.environment;
    const auto set = [&](const std::string& name, const std::filesystem::path& value) {
        std::erase_if(spawn.environment,
                      [&](const std::string& entry) { return entry.starts_with(name + "="); });
        spawn.environment.push_back(name + "=" + platform::path_text(value));
    };
#ifdef _WIN32
    set("TEMP", temp_dir_);
    set("TMP", temp_dir_);
#else
    set("TMPDIR", temp_dir_);
    // What Chromium writes beside its profile goes into the private folder
    // too, and with it: its crash database ("Crash Reports", which it keeps
    // in the user's configuration folder whatever its profile and
    // --disable-breakpad say) and the desktop-settings cache that GLib keeps
    // in the user's cache folder when there is no runtime folder (dconf's
    // "user" file). The desktop's settings themselves are still read from
    // where they are.
    set("CHROME_CONFIG_HOME", temp_dir_ / "config");
    set("XDG_CACHE_HOME", temp_dir_ / "cache");
#endif
    spawn.output = output_->native();
    spawn.dies_with_program = true;
    // Port 0: ChromeDriver binds a free port itself and names it, so no
    // other process can take the port between choosing and binding it.
    pid_ = spawn_process({platform::path_text(executable_), "--port=0"}, spawn);
    killable_.store(pid_);
    if (cancel_) cancel_->enter(pid_);

    const auto deadline = Clock::now() + options.start_timeout;
    auto time_left = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    };
    std::string port;
    const bool announced = wait_for(
        [&] {
            const std::string text = output();
            if (auto announced_port = announced_port_in(text)) {
                port = std::to_string(*announced_port);
                return true;
            }
            if (has_exited(pid_)) {
                if (says_port_taken(text)) throw PortTaken("it ended at once: " + text);
                throw Error("it ended at once: " + text);
            }
            return false;
        },
        time_left(), cancel_);
    if (!announced) throw Error("it named no port: " + output());
    url_ = "http://127.0.0.1:" + port;

    std::string last_problem = "no reply";
    const bool ready = wait_for(
        [&] {
            try {
                RemoteConnection connection(DRIVER_STATUS_LIMIT);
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
        time_left(), cancel_);
    if (!ready) throw Error(last_problem);
}

std::string ChromeService::output() const { return output_ ? output_->read(65536) : std::string(); }

void ChromeService::stop() noexcept {
    std::lock_guard lock(stop_mutex_);
    try {
        if (pid_ > 0) {
            bool shutting_down = false;
            if (!url_.empty() && !has_exited(pid_)) {
                try {
                    RemoteConnection connection(DRIVER_SHUTDOWN_LIMIT);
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
            if (!wait_for(all_ended, shutting_down ? DRIVER_SHUTDOWN_LIMIT : 0s)) {
                wait_for(
                    [&] {
                        kill_process_group(pid_);
                        return all_ended();
                    },
                    DRIVER_SHUTDOWN_LIMIT);
            }
            unwatch_process_group(pid_);
            if (cancel_) cancel_->leave(pid_);
            killable_.store(0);
            reap_process(pid_);
            pid_ = 0;
        }
        output_.reset();
        if (!temp_dir_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(temp_dir_, ec);
            temp_dir_.clear();
        }
    } catch (...) {
        // stop() runs from destructors; whatever failed here cannot be mended.
    }
}

void ChromeService::kill() noexcept {
    try {
        // An id not yet reaped is still this group's (platform/process.hpp).
        if (const platform::ProcessId pid = killable_.load(); pid > 0) kill_process_group(pid);
    } catch (...) {
        // Nothing left to end.
    }
}

}  // namespace quellvar::webdriver
