/*
 * Starts child processes, follows them to their end and looks up programs on PATH. A child goes
 * from spawn_process() through has_exited() or wait_for_exit(), which look without reaping, to
 * reap_process(), which frees its id for reuse. A group therefore has to be killed before its
 * leader is reaped, or the id could name strangers. run_command() runs through that whole order
 * for one command, while group members and start times are read from /proc.
 */
#include "platform/process.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

#include "platform/lifeline.hpp"

extern char** environ;

namespace quellvar::platform {

namespace {

std::vector<std::string> merged_environment(const std::vector<std::string>& extra) {
    std::vector<std::string> result;
    auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    for (char** e = environ; e && *e; ++e) {
        const std::string entry(*e);
        bool replaced = false;
        // Names are compared up to the '=', so an extra "LANG=C" drops an inherited "LANG=de_DE"
        // and the child sees one value for the name.
        for (const auto& add : extra) replaced = replaced || name_of(add) == name_of(entry);
        if (!replaced) result.push_back(entry);
    }
    result.insert(result.end(), extra.begin(), extra.end());
    return result;
}

// The result points into `strings`, which must stay alive and unchanged while it is used. The null
// pointer at the end is how exec finds the end of the list.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (auto& s : strings) result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

// Closes a file descriptor on every path out of a scope.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

ProcessId spawn_process(const std::vector<std::string>& argv, const SpawnOptions& options) {
    if (argv.empty()) throw std::invalid_argument("spawn_process needs a command");
    std::vector<std::string> args = argv;
    std::vector<std::string> env = merged_environment(options.environment);
    std::vector<char*> arg_ptrs = pointers(args);
    std::vector<char*> env_ptrs = pointers(env);

    Fd null_fd;
    // Opens the null device at the first need and shares it between both outputs. It stays open
    // until spawn_process() returns, by which time the child has its own copies.
    auto or_null = [&null_fd](int fd) {
        if (fd >= 0) return fd;
        if (null_fd.fd < 0) null_fd.fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (null_fd.fd < 0) throw std::system_error(errno, std::generic_category(), "/dev/null");
        return null_fd.fd;
    };
    const int out = or_null(options.output);
    const int err = options.errors_to_output ? out : or_null(NO_FILE);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The actions run in the child in the order they are added, so the copies to 1 and 2 are made
    // before everything from 3 up is closed. The copies do not inherit O_CLOEXEC and so survive
    // the exec.
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_adddup2(&actions, err, 2);
    // Sockets and files of this program (a ChromeDriver connection, a test's
    // listening server) are none of the child's business.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Blocked and ignored signals are passed on through exec. Without these flags a child would
    // also ignore SIGPIPE after listen_for_close_requests() has made this program ignore it.
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (options.own_process_group) {
        flags |= POSIX_SPAWN_SETPGROUP;
        // Zero means a new group whose id is the child's own pid, which is why the pid can later
        // be passed to kill_process_group().
        posix_spawnattr_setpgroup(&attr, 0);
    }
    posix_spawnattr_setflags(&attr, flags);
    sigset_t none, defaults;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    posix_spawnattr_setsigdefault(&attr, &defaults);

    ProcessId pid = 0;
    // "./tool" is run as the path it is, while plain "tool" is searched for on PATH.
    const bool has_slash = argv[0].find('/') != std::string::npos;
    const int rc = has_slash ? posix_spawn(&pid, args[0].c_str(), &actions, &attr, arg_ptrs.data(),
                                           env_ptrs.data())
                             : posix_spawnp(&pid, args[0].c_str(), &actions, &attr, arg_ptrs.data(),
                                            env_ptrs.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // posix_spawn() returns the error number itself; errno is not what reports the failure.
    if (rc != 0) throw std::system_error(rc, std::generic_category(), "cannot start " + argv[0]);
    if (options.dies_with_program && options.own_process_group) watch_process_group(pid);
    return pid;
}

bool has_exited(ProcessId child) {
    siginfo_t info{};
    // WNOWAIT leaves an ended child unreaped. While it still runs, WNOHANG makes waitid() succeed
    // with si_pid 0, so the comparison below is false. ECHILD means there is no such child to wait
    // for, which counts as ended.
    if (::waitid(P_PID, child, &info, WEXITED | WNOHANG | WNOWAIT) != 0) return errno == ECHILD;
    return info.si_pid == child;
}

bool wait_for_exit(ProcessId child, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Looks before it checks the time, so a limit of zero still notices a child that has already
    // ended. Otherwise it looks again every 5 ms.
    while (!has_exited(child)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

ExitStatus reap_process(ProcessId child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        // When there is no such child, the default status says neither exited nor which code.
        if (errno != EINTR) return {};
    }
    // A child that calls exit(3) gives {true, 3, 768}, as the code sits in the second byte of the
    // status. One ended by a signal gives code -1 and the raw status.
    if (!WIFEXITED(status)) return {false, -1, status};
    return {true, WEXITSTATUS(status), status};
}

ProcessId current_process_id() { return ::getpid(); }

namespace {

// What /proc/PID/stat says of a process: its state, group and start time.
struct ProcStat {
    char state = 0;
    long pgrp = 0;
    unsigned long long start_time = 0;  // clock ticks after boot
};

std::optional<ProcStat> read_proc_stat(const std::string& pid) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return std::nullopt;
    // pid (comm) state ppid pgrp ... with the start time the 22nd field, the
    // 20th after the command name, which may hold blanks and brackets.
    const size_t close = line.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(line.substr(close + 1));
    ProcStat result;
    long ppid = 0;
    if (!(fields >> result.state >> ppid >> result.pgrp)) return std::nullopt;
    std::string skipped;
    // State, parent and group were fields 3 to 5; skipping 16 more passes fields 6 to 21.
    for (int i = 0; i < 16; ++i) {
        if (!(fields >> skipped)) return std::nullopt;
    }
    if (!(fields >> result.start_time)) return std::nullopt;
    return result;
}

}  // namespace

std::vector<ProcessId> live_group_members(ProcessId group) {
    std::vector<ProcessId> members;
    DIR* proc = ::opendir("/proc");
    if (!proc) return members;
    while (dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // Entries such as "self" or "meminfo" are not numbers; a process folder's name must be
        // digits to its end.
        if (pid <= 0 || *end != '\0') continue;
        const auto stat = read_proc_stat(entry->d_name);
        // A process can end between the listing and this read, which leaves no stat. Zombies ('Z')
        // still carry the group id but run nothing, so an unreaped leader is not counted.
        if (stat && stat->pgrp == group && stat->state != 'Z' && stat->state != 'X')
            members.push_back(static_cast<ProcessId>(pid));
    }
    ::closedir(proc);
    return members;
}

void kill_process_group(ProcessId group) {
    // kill(-1) would signal every process this user may signal, and kill(0) this program's own
    // group, so ids below 2 are turned away.
    if (group > 1) ::kill(-group, SIGKILL);
}

std::optional<unsigned long long> process_start_time(ProcessId pid) {
    if (pid <= 0) return std::nullopt;
    const auto stat = read_proc_stat(std::to_string(pid));
    if (!stat) return std::nullopt;
    return stat->start_time;
}

CommandOutput run_command(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe");
    Fd read_end{fds[0]};
    Fd write_end{fds[1]};

    // Standard error goes nowhere: only the output is read.
    SpawnOptions options;
    options.output = write_end.fd;
    options.errors_to_output = false;
    const ProcessId pid = spawn_process(argv, options);
    ::close(write_end.fd);
    // The pipe reports end-of-file once all its write ends are closed, this program's included.
    // Setting -1 keeps the destructor from closing the number again.
    write_end.fd = -1;

    CommandOutput result;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool timed_out = false;
    char buffer[4096];
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timed_out = true;
            break;
        }
        pollfd p{read_end.fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        // Zero from poll() means that the time ran out; a negative result is an error, which ends
        // the reading without counting as a timeout.
        if (ready <= 0) {
            timed_out = ready == 0;
            break;
        }
        const ssize_t n = ::read(read_end.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // Once 1 MiB is stored, further output is still read but dropped, so that the command does
        // not block on a full pipe.
        if (result.output.size() < (1 << 20)) result.output.append(buffer, static_cast<size_t>(n));
    }
    // End-of-file does not prove an exit, since a command may close its output and run on. It gets
    // what is left of the limit to end.
    if (!timed_out) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        timed_out = !wait_for_exit(pid, std::max(left, std::chrono::milliseconds(0)));
    }
    // The unreaped child keeps its group id reserved, so this reaches only
    // the command and whatever it left running.
    kill_process_group(pid);
    // The kill does not alter the status of a child that had already ended, so its own exit code
    // can still be read. After a timeout exit_code stays -1.
    const ExitStatus status = reap_process(pid);
    if (!timed_out && status.exited) result.exit_code = status.code;
    return result;
}

bool is_executable(const std::filesystem::path& path) {
    std::error_code ec;
    // access() also grants X_OK on a folder that may be searched, hence the second check.
    return ::access(path.c_str(), X_OK) == 0 && std::filesystem::is_regular_file(path, ec);
}

std::optional<std::filesystem::path> find_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path) return std::nullopt;
    std::istringstream folders(path);
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        // An empty entry, as in "/usr/bin::/bin", would mean the current folder to a shell; here
        // it is skipped.
        if (folder.empty()) continue;
        const std::filesystem::path candidate = std::filesystem::path(folder) / name;
        if (is_executable(candidate)) return candidate;
    }
    return std::nullopt;
}

OutputFile::OutputFile(const std::filesystem::path& folder) {
    std::string name = (folder / "output-XXXXXX").string();
    // mkostemp() puts the chosen name into `name`. Once that name is unlinked, the file lives on
    // until the last descriptor for it is closed, the child's included.
    file_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (file_ < 0) throw std::system_error(errno, std::generic_category(), "output file");
    ::unlink(name.c_str());
}

OutputFile::~OutputFile() {
    if (file_ >= 0) ::close(file_);
}

std::string OutputFile::read(std::size_t limit) const {
    std::string text;
    char buffer[4096];
    off_t offset = 0;
    while (text.size() < limit) {
        const size_t wanted = std::min(sizeof buffer, limit - text.size());
        // The child's descriptor shares its file position with this one, so a plain read() would
        // move the place where the child writes next. pread() leaves it alone.
        const ssize_t n = ::pread(file_, buffer, wanted, offset);
        // End-of-file and an error both stop here, with what was read so far returned.
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
        offset += n;
    }
    return text;
}

}  // namespace quellvar::platform
