#include "platform/lifeline.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/process.hpp"

namespace quellvar::platform {

namespace {

// One message to the watchdog: a group to watch, or one to forget.
struct Message {
    std::int32_t watch;
    std::int32_t group;
};

// More groups than a program ever runs at once; beyond it a group goes
// unwatched.
constexpr int MAX_GROUPS = 1024;
// Where the watchdog keeps its end of the socket.
constexpr int WATCHDOG_FD = 3;

void close_from(int first) {
    if (::close_range(static_cast<unsigned>(first), ~0U, 0) == 0) return;
    for (int fd = first; fd < 65536; ++fd) ::close(fd);
}

// The watchdog. It runs in a child forked from a program with several
// threads, so it makes only async-signal-safe calls: no memory allocation,
// no locks, nothing of the C++ library.
[[noreturn]] void watchdog_main(int socket_fd, const pid_t* initial, int initial_count) {
    // The terminal's signals go to the whole foreground process group; the
    // watchdog must outlive the program they were meant for.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    const int ignored[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU};
    for (int signal : ignored) ::sigaction(signal, &ignore, nullptr);

    // Keep only the socket: a copy of the program's end, of its standard
    // output or of anything else it has open would keep those open too.
    if (socket_fd != WATCHDOG_FD && ::dup2(socket_fd, WATCHDOG_FD) < 0) ::_exit(1);
    for (int fd = 0; fd < WATCHDOG_FD; ++fd) ::close(fd);
    close_from(WATCHDOG_FD + 1);
    if (::chdir("/") != 0) {
        // Only so that no folder stays busy; nothing depends on it.
    }
    ::prctl(PR_SET_NAME, "quellvar-watch", 0, 0, 0);

    pid_t groups[MAX_GROUPS];
    int count = 0;
    for (int i = 0; i < initial_count && count < MAX_GROUPS; ++i) groups[count++] = initial[i];
    for (;;) {
        Message message{};
        const ssize_t n = ::recv(WATCHDOG_FD, &message, sizeof message, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // end-of-file: the program is gone
        if (n != static_cast<ssize_t>(sizeof message) || message.group <= 1) continue;
        if (message.watch) {
            if (count < MAX_GROUPS) groups[count++] = message.group;
        } else {
            for (int i = 0; i < count; ++i) {
                if (groups[i] == message.group) {
                    groups[i] = groups[--count];
                    break;
                }
            }
        }
    }
    for (int i = 0; i < count; ++i) ::kill(-groups[i], SIGKILL);
    ::_exit(0);
}

struct Lifeline {
    std::mutex mutex;
    int fd = -1;  // the program's end of the socket
    pid_t watchdog = -1;
    std::vector<pid_t> groups;  // watched now
};

// Never destroyed: browsers may still be quit while the program exits.
Lifeline& lifeline() {
    static Lifeline* const instance = new Lifeline;
    return *instance;
}

bool send_message(int fd, bool watch, pid_t group) {
    const Message message{watch ? 1 : 0, static_cast<std::int32_t>(group)};
    for (;;) {
        const ssize_t n = ::send(fd, &message, sizeof message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        return n == static_cast<ssize_t>(sizeof message);
    }
}

// Starts a watchdog that knows every watched group. Called with the mutex
// held, when there is none or the one there was cannot be told anything.
void start_watchdog(Lifeline& line) {
    if (line.watchdog > 0) {
        // Closing a live watchdog's socket would make it kill every browser,
        // so a watchdog is replaced only once it has ended.
        if (!has_exited(line.watchdog)) return;
        reap_process(line.watchdog);
        ::close(line.fd);
        line.fd = -1;
        line.watchdog = -1;
    }
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return;
    const std::vector<pid_t> initial = line.groups;  // allocated before the fork
    const pid_t pid = ::fork();
    if (pid == 0) watchdog_main(ends[1], initial.data(), static_cast<int>(initial.size()));
    ::close(ends[1]);
    if (pid < 0) {
        ::close(ends[0]);
        return;
    }
    line.fd = ends[0];
    line.watchdog = pid;
}

}  // namespace

void watch_process_group(ProcessId group) noexcept {
    if (group <= 1) return;
    try {
        Lifeline& line = lifeline();
        std::lock_guard lock(line.mutex);
        line.groups.push_back(group);
        if (line.fd >= 0 && send_message(line.fd, true, group)) return;
        start_watchdog(line);
    } catch (...) {
        // Out of memory: the group goes unwatched, the browser still works.
    }
}

void unwatch_process_group(ProcessId group) noexcept {
    Lifeline& line = lifeline();
    std::lock_guard lock(line.mutex);
    auto found = std::find(line.groups.begin(), line.groups.end(), group);
    if (found == line.groups.end()) return;
    line.groups.erase(found);
    if (line.fd >= 0) send_message(line.fd, false, group);
}

long lifeline_watchdog() noexcept {
    Lifeline& line = lifeline();
    std::lock_guard lock(line.mutex);
    return line.watchdog;
}

}  // namespace quellvar::platform
