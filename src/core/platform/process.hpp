#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quellvar::platform {

// The child processes the program starts: ChromeDriver (and through it the
// browser), and short "--version" queries.
//
// Each child may get a process group of its own: on POSIX a process group
// whose id is the child's pid, on Windows a Job Object that the child joins
// before it runs its first instruction, and everything it starts joins by
// inheritance. Either way the group is named by the child's id, which stays
// reserved for it until reap_process().

#ifdef _WIN32
using ProcessId = unsigned long;  // DWORD
using NativeFile = void*;         // HANDLE
#else
using ProcessId = int;  // pid_t
using NativeFile = int;
#endif

// No file: the child's output goes to the null device.
#ifdef _WIN32
inline const NativeFile NO_FILE = nullptr;
#else
inline constexpr NativeFile NO_FILE = -1;
#endif

struct SpawnOptions {
    // Added to (or replacing in) the parent's environment: "NAME=value".
    std::vector<std::string> environment;
    // Where the child's standard output goes; NO_FILE for the null device.
    NativeFile output = NO_FILE;
    // Standard error goes where the output goes, or else to the null device.
    bool errors_to_output = true;
    // Start a process group of its own, so that everything the child starts
    // can be found and ended together.
    bool own_process_group = true;
    // The group dies with this program however the program ends, as
    // watch_process_group() (platform/lifeline.hpp) makes it: on Windows from
    // before the child runs its first instruction (its job kills on close
    // before the child is let go), so that a crash in between orphans
    // nothing; on POSIX from right after the start. Needs own_process_group;
    // unwatch_process_group() undoes it.
    bool dies_with_program = false;
};

// Starts argv[0] (a path, or a name looked up on PATH) and returns its id.
// The child gets no standard input and none of this program's other open
// files; on POSIX also no blocked signals and the default action for SIGPIPE,
// SIGTERM and SIGINT. On Windows the arguments are quoted by the rules that
// Windows programs read their command line by (command_line.hpp). Throws
// std::system_error when it cannot be started.
ProcessId spawn_process(const std::vector<std::string>& argv, const SpawnOptions& options = {});

// True once the child has ended. It is not reaped: its id, and its group's,
// stays reserved until reap_process().
bool has_exited(ProcessId child);

// Waits up to `limit` for the child to end; true once it has (it is not
// reaped either).
bool wait_for_exit(ProcessId child, std::chrono::milliseconds limit);

// How a child ended.
struct ExitStatus {
    bool exited = false;  // ended by itself, not killed (POSIX: by a signal)
    int code = -1;        // its exit code when it ended by itself
    int native = -1;      // as the system says it: waitpid's status; the exit code
};

// Waits for the child to end, forgets it and says how it ended.
ExitStatus reap_process(ProcessId child);

// Live (not ended) processes of a process group.
std::vector<ProcessId> live_group_members(ProcessId group);

// Ends every process of the group at once (SIGKILL; TerminateJobObject).
void kill_process_group(ProcessId group);

// When a process started, in ticks of the system's own clock; with the id it
// names one process for good. Absent when there is no such process.
std::optional<unsigned long long> process_start_time(ProcessId pid);

// This program's id.
ProcessId current_process_id();

struct CommandOutput {
    int exit_code = -1;  // -1 when killed or timed out
    std::string output;  // standard output only
};

// Runs a command to its end and collects its standard output (at most 1 MiB
// of it). A command that runs longer than `limit` is ended with its process
// group.
CommandOutput run_command(const std::vector<std::string>& argv, std::chrono::milliseconds limit);

// Whether `path` is a regular file this user may run (Windows: a regular
// file).
bool is_executable(const std::filesystem::path& path);

// The first executable `name` in the PATH folders (on Windows also with the
// endings PATHEXT names, .exe first).
std::optional<std::filesystem::path> find_on_path(const std::string& name);

// A file without a name in any folder that a child writes its output into and
// this program reads back while the child runs: unlike a pipe it never fills
// up and blocks a child that nobody reads any more. Made in `folder`
// (POSIX: removed from it at once; Windows: deleted when closed).
class OutputFile {
  public:
    // Throws std::system_error.
    explicit OutputFile(const std::filesystem::path& folder);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // For SpawnOptions::output.
    NativeFile native() const { return file_; }
    // What the child wrote so far, at most `limit` bytes from the start.
    std::string read(std::size_t limit) const;

  private:
    NativeFile file_ = NO_FILE;
};

}  // namespace quellvar::platform
