#include "platform/process.hpp"

#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <memory>
#include <random>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/command_line.hpp"
#include "platform/win32/process_table.hpp"

namespace quellvar::platform {

namespace win32 {

ProcessTable& process_table() {
    static ProcessTable* const table = new ProcessTable;
    return *table;
}

}  // namespace win32

namespace {

using win32::Child;
using win32::process_table;

// The exit code kill_process_group() leaves: Windows' own for a program that
// was interrupted (Ctrl+C, a closed console).
constexpr DWORD KILLED_EXIT_CODE = 0xC000013A;

// Most of a command's output that run_command() keeps.
constexpr std::size_t MAX_COMMAND_OUTPUT = 1 << 20;

[[noreturn]] void throw_error(DWORD error, const std::string& what) {
    throw std::system_error(static_cast<int>(error), std::system_category(), what);
}

[[noreturn]] void throw_last_error(const std::string& what) { throw_error(GetLastError(), what); }

// Closes a handle on every path out of a scope.
class Handle {
  public:
    Handle() = default;
    explicit Handle(HANDLE handle) { reset(handle); }
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    HANDLE get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }
    HANDLE release() { return std::exchange(handle_, nullptr); }
    // CreateFileW says INVALID_HANDLE_VALUE where the others say null.
    void reset(HANDLE handle = nullptr) {
        if (handle_) CloseHandle(handle_);
        handle_ = handle == INVALID_HANDLE_VALUE ? nullptr : handle;
    }

  private:
    HANDLE handle_ = nullptr;
};

std::wstring widen(const std::string& text) {
    if (text.empty()) return {};
    const int length = static_cast<int>(std::min<std::size_t>(text.size(), INT_MAX));
    const int size =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
    if (size <= 0) throw_last_error("not UTF-8: " + text);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, wide.data(), size);
    return wide;
}

std::string narrow(const std::wstring& text) {
    if (text.empty()) return {};
    const int length = static_cast<int>(std::min<std::size_t>(text.size(), INT_MAX));
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(std::max(size, 0)), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), length, result.data(), size, nullptr, nullptr);
    return result;
}

// Compares as Windows compares names in the environment and in the file
// system: without regard to case or language.
int compare_names(std::wstring_view a, std::wstring_view b) {
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE);
}

std::wstring environment_variable(const wchar_t* name) {
    std::wstring value(256, L'\0');
    for (;;) {
        const DWORD size =
            GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
        if (size == 0) return {};
        if (size < value.size()) {
            value.resize(size);
            return value;
        }
        value.resize(size);
    }
}

// The name of an environment entry: what comes before its '='. The entries
// that keep each drive's current folder ("=C:=C:\work") begin with one.
std::wstring_view name_of(std::wstring_view entry) { return entry.substr(0, entry.find(L'=', 1)); }

// This program's environment with `extra` added, as the block CreateProcessW
// takes: "NAME=value" entries, each ended by a zero and the whole by another,
// sorted by name as Windows expects. An extra entry replaces the variable of
// the same name whatever its case; one without a value ("NAME") leaves the
// variable out.
std::wstring environment_block(const std::vector<std::string>& extra) {
    std::vector<std::wstring> added;
    for (const auto& entry : extra) added.push_back(widen(entry));

    std::vector<std::wstring> entries;
    const std::unique_ptr<wchar_t, decltype(&FreeEnvironmentStringsW)> inherited(
        GetEnvironmentStringsW(), &FreeEnvironmentStringsW);
    if (!inherited) throw_last_error("cannot read the environment");
    for (const wchar_t* entry = inherited.get(); *entry; entry += std::wcslen(entry) + 1) {
        const std::wstring_view name = name_of(entry);
        const bool replaced = std::any_of(added.begin(), added.end(), [&](const auto& add) {
            return compare_names(name_of(add), name) == CSTR_EQUAL;
        });
        if (!replaced) entries.emplace_back(entry);
    }
    for (const auto& entry : added) {
        if (entry.find(L'=', 1) != std::wstring::npos) entries.push_back(entry);
    }
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return compare_names(name_of(a), name_of(b)) == CSTR_LESS_THAN;
    });

    std::wstring block;
    for (const auto& entry : entries) {
        block += entry;
        block += L'\0';
    }
    if (entries.empty()) block += L'\0';
    block += L'\0';
    return block;
}

// The program to start for argv[0]: a name alone is looked up on PATH; a path
// is taken as it is, with ".exe" added when it names no file without (Windows
// adds no ending to a path itself).
std::filesystem::path program_path(const std::string& name) {
    if (name.find_first_of("/\\:") == std::string::npos) {
        auto found = find_on_path(name);
        if (!found) throw_error(ERROR_FILE_NOT_FOUND, "cannot find " + name + " on PATH");
        return *found;
    }
    const std::filesystem::path path(widen(name));
    if (!path.has_extension() && !is_executable(path)) {
        std::filesystem::path with_ending = path;
        with_ending += L".exe";
        if (is_executable(with_ending)) return with_ending;
    }
    return path;
}

// The handles a child may inherit, and none besides, for STARTUPINFOEXW.
class InheritedHandles {
  public:
    explicit InheritedHandles(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size / sizeof(std::max_align_t) + 1);
        list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
        if (!InitializeProcThreadAttributeList(list_, 1, 0, &size)) {
            throw_last_error("cannot list the handles to hand down");
        }
        if (!UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                       handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
            const DWORD error = GetLastError();
            DeleteProcThreadAttributeList(list_);
            throw_error(error, "cannot list the handles to hand down");
        }
    }
    ~InheritedHandles() { DeleteProcThreadAttributeList(list_); }
    InheritedHandles(const InheritedHandles&) = delete;
    InheritedHandles& operator=(const InheritedHandles&) = delete;

    LPPROC_THREAD_ATTRIBUTE_LIST list() const { return list_; }

  private:
    std::vector<HANDLE> handles_;
    std::vector<std::max_align_t> storage_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

}  // namespace

ProcessId spawn_process(const std::vector<std::string>& argv, const SpawnOptions& options) {
    if (argv.empty()) throw std::invalid_argument("spawn_process needs a command");
    const std::filesystem::path program = program_path(argv[0]);
    std::wstring command_line = widen(windows_command_line(argv));
    std::wstring environment = environment_block(options.environment);

    // The child's standard files, inheritable only in copies made for it:
    // another thread that starts a program handing down every inheritable
    // handle (as some libraries do) must not take the output file along and
    // keep it open.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle null_device(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING,
                                   0, nullptr));
    if (!null_device) throw_last_error("cannot open NUL for " + argv[0]);
    Handle output;
    if (options.output != NO_FILE) {
        HANDLE copy = nullptr;
        if (!DuplicateHandle(GetCurrentProcess(), options.output, GetCurrentProcess(), &copy, 0,
                             TRUE, DUPLICATE_SAME_ACCESS)) {
            throw_last_error("cannot hand the output file to " + argv[0]);
        }
        output.reset(copy);
    }
    std::vector<HANDLE> handed_down = {null_device.get()};
    if (output) handed_down.push_back(output.get());
    const InheritedHandles inherited(handed_down);

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = null_device.get();
    startup.StartupInfo.hStdOutput = output ? output.get() : null_device.get();
    startup.StartupInfo.hStdError =
        options.errors_to_output ? startup.StartupInfo.hStdOutput : null_device.get();
    startup.lpAttributeList = inherited.list();

    // The process group: a job that the child joins before it runs, so that
    // whatever it starts joins too. Nothing may leave it: the job grants no
    // breakaway.
    Handle job;
    if (options.own_process_group) {
        job.reset(CreateJobObjectW(nullptr, nullptr));
        if (!job) throw_last_error("cannot make a process group for " + argv[0]);
        // Set while the child is still suspended: from its first instruction
        // on, it and everything it starts end when this program does.
        if (options.dies_with_program) {
            JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
            limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
            if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                                         sizeof limits)) {
                throw_last_error("cannot tie the process group of " + argv[0] + " to this program");
            }
        }
    }
    DWORD flags = CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT;
    if (job) flags |= CREATE_SUSPENDED;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, flags,
                        environment.data(), nullptr, &startup.StartupInfo, &started)) {
        throw_last_error("cannot start " + argv[0]);
    }
    Handle process(started.hProcess);
    Handle thread(started.hThread);
    if (job && !AssignProcessToJobObject(job.get(), process.get())) {
        const DWORD error = GetLastError();
        TerminateProcess(process.get(), KILLED_EXIT_CODE);
        throw_error(error, "cannot put " + argv[0] + " in a process group of its own");
    }

    auto& table = process_table();
    {
        std::lock_guard lock(table.mutex);
        Child& child = table.children[started.dwProcessId];
        child.process = process.release();
        child.job = job.release();
    }
    if ((flags & CREATE_SUSPENDED) && ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
        const DWORD error = GetLastError();
        kill_process_group(started.dwProcessId);
        reap_process(started.dwProcessId);
        throw_error(error, "cannot start " + argv[0]);
    }
    return started.dwProcessId;
}

bool has_exited(ProcessId child) {
    auto& table = process_table();
    std::lock_guard lock(table.mutex);
    const auto found = table.children.find(child);
    if (found == table.children.end()) return true;
    return WaitForSingleObject(found->second.process, 0) == WAIT_OBJECT_0;
}

bool wait_for_exit(ProcessId child, std::chrono::milliseconds limit) {
    auto& table = process_table();
    HANDLE process = nullptr;
    {
        std::lock_guard lock(table.mutex);
        const auto found = table.children.find(child);
        if (found == table.children.end()) return true;
        // A handle of the wait's own: a reap meanwhile closes the table's.
        if (!DuplicateHandle(GetCurrentProcess(), found->second.process, GetCurrentProcess(),
                             &process, SYNCHRONIZE, FALSE, 0)) {
            return WaitForSingleObject(found->second.process, 0) == WAIT_OBJECT_0;
        }
    }
    const Handle waited(process);
    const auto ms = std::clamp<long long>(limit.count(), 0, INFINITE - 1);
    return WaitForSingleObject(waited.get(), static_cast<DWORD>(ms)) == WAIT_OBJECT_0;
}

ExitStatus reap_process(ProcessId id) {
    auto& table = process_table();
    HANDLE process = nullptr;
    {
        std::lock_guard lock(table.mutex);
        const auto found = table.children.find(id);
        if (found == table.children.end()) return {};
        process = found->second.process;
    }
    // Waited for without the lock: other children come and go meanwhile.
    WaitForSingleObject(process, INFINITE);
    Child child;
    {
        std::lock_guard lock(table.mutex);
        const auto found = table.children.find(id);
        if (found == table.children.end()) return {};
        child = found->second;
        table.children.erase(found);
    }
    ExitStatus status;
    DWORD code = 0;
    if (GetExitCodeProcess(child.process, &code)) {
        status.native = static_cast<int>(code);
        status.exited = !(child.killed && code == KILLED_EXIT_CODE);
        if (status.exited) status.code = static_cast<int>(code);
    }
    CloseHandle(child.process);
    // When the group is still on the lifeline, closing its job ends what is
    // left of it.
    if (child.job) CloseHandle(child.job);
    return status;
}

std::vector<ProcessId> live_group_members(ProcessId group) {
    std::vector<ProcessId> members;
    auto& table = process_table();
    std::lock_guard lock(table.mutex);
    const auto found = table.children.find(group);
    if (found == table.children.end()) return members;
    const Child& child = found->second;
    // A child without a group of its own is a group of one.
    if (!child.job) {
        if (WaitForSingleObject(child.process, 0) == WAIT_TIMEOUT) members.push_back(group);
        return members;
    }

    // The list counts in ULONG_PTRs: the two DWORD counts take one.
    std::vector<ULONG_PTR> storage(1 + 64);
    JOBOBJECT_BASIC_PROCESS_ID_LIST* list = nullptr;
    for (;;) {
        list = reinterpret_cast<JOBOBJECT_BASIC_PROCESS_ID_LIST*>(storage.data());
        const auto size = static_cast<DWORD>(storage.size() * sizeof(ULONG_PTR));
        if (QueryInformationJobObject(child.job, JobObjectBasicProcessIdList, list, size,
                                      nullptr)) {
            break;
        }
        if (GetLastError() != ERROR_MORE_DATA || storage.size() > (1 << 16)) return members;
        storage.resize(1 +
                       std::max<std::size_t>(storage.size() * 2, list->NumberOfAssignedProcesses));
    }
    for (DWORD i = 0; i < list->NumberOfProcessIdsInList; ++i) {
        const auto id = static_cast<ProcessId>(list->ProcessIdList[i]);
        // A process that has ended may stay on the list while a handle to it
        // is open; one that is gone altogether may have left its id to a
        // process outside the group by now. (Wine checks membership only
        // with the full query right, which Windows grants a user's own
        // processes; the limited one is for those that refuse it.)
        Handle process(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, id));
        if (!process) {
            process.reset(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
        }
        if (!process) {
            if (GetLastError() == ERROR_ACCESS_DENIED) members.push_back(id);
            continue;
        }
        if (WaitForSingleObject(process.get(), 0) != WAIT_TIMEOUT) continue;
        BOOL in_job = FALSE;
        if (!IsProcessInJob(process.get(), child.job, &in_job) || in_job) members.push_back(id);
    }
    return members;
}

void kill_process_group(ProcessId group) {
    auto& table = process_table();
    std::lock_guard lock(table.mutex);
    const auto found = table.children.find(group);
    // Only a child still in the table has its id for sure: any other id may
    // already name a process of someone else.
    if (found == table.children.end()) return;
    Child& child = found->second;
    // A child that ended by itself keeps its own exit code and is not counted
    // as killed, whatever else of its group is still running.
    if (WaitForSingleObject(child.process, 0) == WAIT_TIMEOUT) child.killed = true;
    if (child.job) {
        TerminateJobObject(child.job, KILLED_EXIT_CODE);
    } else {
        TerminateProcess(child.process, KILLED_EXIT_CODE);
    }
}

std::optional<unsigned long long> process_start_time(ProcessId pid) {
    Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) return std::nullopt;
    // An ended process whose handles are still open is no process any more.
    // (One that ended with exit code 259 passes for live until they close.)
    DWORD code = 0;
    if (!GetExitCodeProcess(process.get(), &code) || code != STILL_ACTIVE) return std::nullopt;
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(process.get(), &created, &exited, &kernel, &user)) return std::nullopt;
    return (static_cast<unsigned long long>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

ProcessId current_process_id() { return GetCurrentProcessId(); }

CommandOutput run_command(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, nullptr, 0)) throw_last_error("cannot make a pipe");
    Handle reader(read_end);
    Handle writer(write_end);

    // Standard error goes nowhere: only the output is read.
    SpawnOptions options;
    options.output = writer.get();
    options.errors_to_output = false;
    const ProcessId child = spawn_process(argv, options);
    writer.reset();

    CommandOutput result;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool timed_out = false;
    char buffer[4096];
    // An anonymous pipe cannot be waited on with a time-out: it is looked
    // into until the command's last copy of the writing end is closed.
    for (;;) {
        if (std::chrono::steady_clock::now() >= deadline) {
            timed_out = true;
            break;
        }
        DWORD available = 0;
        if (!PeekNamedPipe(reader.get(), nullptr, 0, nullptr, &available, nullptr)) break;
        if (available == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        DWORD got = 0;
        const DWORD wanted = std::min<DWORD>(available, sizeof buffer);
        if (!ReadFile(reader.get(), buffer, wanted, &got, nullptr) || got == 0) break;
        const std::size_t room = MAX_COMMAND_OUTPUT - result.output.size();
        result.output.append(buffer, std::min<std::size_t>(got, room));
    }
    if (!timed_out) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        timed_out = !wait_for_exit(child, std::max(left, std::chrono::milliseconds(0)));
    }
    // The unreaped child keeps its job, so this reaches only the command and
    // whatever it left running.
    kill_process_group(child);
    const ExitStatus status = reap_process(child);
    if (!timed_out && status.exited) result.exit_code = status.code;
    return result;
}

bool is_executable(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

std::optional<std::filesystem::path> find_on_path(const std::string& name) {
    if (name.empty()) return std::nullopt;
    std::wstring wide_name;
    try {
        wide_name = widen(name);
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    std::wstring extensions = environment_variable(L"PATHEXT");
    if (extensions.empty()) extensions = L".COM;.EXE;.BAT;.CMD";
    std::vector<std::wstring> endings = {L".EXE"};
    std::wstring_view rest = extensions;
    while (!rest.empty()) {
        const std::wstring_view ending = rest.substr(0, rest.find(L';'));
        rest.remove_prefix(std::min(rest.size(), ending.size() + 1));
        if (!ending.empty() && compare_names(ending, L".EXE") != CSTR_EQUAL) {
            endings.emplace_back(ending);
        }
    }
    const bool has_ending = std::filesystem::path(wide_name).has_extension();

    const std::wstring folders = environment_variable(L"PATH");
    rest = folders;
    while (!rest.empty()) {
        std::wstring_view folder = rest.substr(0, rest.find(L';'));
        rest.remove_prefix(std::min(rest.size(), folder.size() + 1));
        // Folders with a ';' in their name come in quotes.
        if (folder.size() >= 2 && folder.front() == L'"' && folder.back() == L'"') {
            folder = folder.substr(1, folder.size() - 2);
        }
        if (folder.empty()) continue;
        const std::filesystem::path base = std::filesystem::path(folder) / wide_name;
        if (has_ending && is_executable(base)) return base;
        for (const auto& ending : endings) {
            std::filesystem::path candidate = base;
            candidate += ending;
            if (is_executable(candidate)) return candidate;
        }
    }
    return std::nullopt;
}

OutputFile::OutputFile(const std::filesystem::path& folder) {
    // The name only has to be new: the file is deleted when its last handle
    // closes, this program's or a child's, however they end.
    std::random_device random;
    for (int attempt = 0;; ++attempt) {
        const std::wstring name = L"quellvar-output-" + std::to_wstring(GetCurrentProcessId()) +
                                  L"-" + std::to_wstring(random()) + L".tmp";
        const std::filesystem::path path = folder / name;
        HANDLE file =
            CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            file_ = file;
            return;
        }
        if (GetLastError() != ERROR_FILE_EXISTS || attempt == 100) {
            throw_last_error("cannot make an output file in " + narrow(folder.wstring()));
        }
    }
}

OutputFile::~OutputFile() {
    if (file_ != NO_FILE) CloseHandle(file_);
}

std::string OutputFile::read(std::size_t limit) const {
    std::string text;
    if (file_ == NO_FILE) return text;
    // Read through a handle of its own: children write through copies of
    // file_, which share one position in the file, and a read through it
    // would move that position back under the child's feet.
    Handle reader(
        ReOpenFile(file_, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0));
    if (!reader) return text;
    char buffer[65536];
    while (text.size() < limit) {
        OVERLAPPED at{};
        const auto offset = static_cast<std::uint64_t>(text.size());
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        const auto wanted = static_cast<DWORD>(std::min(sizeof buffer, limit - text.size()));
        DWORD got = 0;
        if (!ReadFile(reader.get(), buffer, wanted, &got, &at) || got == 0) break;
        text.append(buffer, got);
    }
    return text;
}

}  // namespace quellvar::platform
