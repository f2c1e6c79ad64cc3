#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quellvar::webdriver {

// The child processes the browser layer starts: ChromeDriver, and short
// "--version" queries. POSIX only.

struct SpawnOptions {
    // Added to (or replacing in) the parent's environment: "NAME=value".
    std::vector<std::string> environment;
    // Where the child's standard output goes; -1 means /dev/null.
    int output_fd = -1;
    // Where its standard error goes: SAME_AS_OUTPUT, a descriptor, or -1
    // for /dev/null.
    static constexpr int SAME_AS_OUTPUT = -2;
    int error_fd = SAME_AS_OUTPUT;
    // Start a process group of its own, so that everything the child starts
    // can be found and ended together.
    bool own_process_group = true;
};

// Starts argv[0] (a path, or a name looked up on PATH) and returns its pid.
// The child gets no standard input, none of this program's other open files,
// no blocked signals, and the default action for SIGPIPE, SIGTERM and
// SIGINT. Throws std::system_error when it cannot be started.
pid_t spawn_process(const std::vector<std::string>& argv, const SpawnOptions& options = {});

// True once the child has ended; it is not reaped, so its pid (and its
// process group's id) stays reserved until reap_process().
bool has_exited(pid_t child);

// Waits for the child to end and returns its exit status as waitpid gives it.
int reap_process(pid_t child);

// Live (not zombie) processes of a process group.
std::vector<pid_t> live_group_members(pid_t group);

// SIGKILL to every process of the group.
void kill_process_group(pid_t group);

// When a process started, in clock ticks after boot; with the pid it names
// one process for good. Absent when there is no such process.
std::optional<unsigned long long> process_start_time(pid_t pid);

struct CommandOutput {
    int exit_code = -1;  // -1 when killed or timed out
    std::string output;  // standard output only
};

// Runs a command to its end and collects its standard output. A command that
// runs longer than `limit` is killed with its process group.
CommandOutput run_command(const std::vector<std::string>& argv, std::chrono::milliseconds limit);

// The first executable `name` in the PATH folders.
std::optional<std::filesystem::path> find_on_path(const std::string& name);

}  // namespace quellvar::webdriver
