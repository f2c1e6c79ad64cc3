// A run asked to end ends in order: Ctrl+C stops it; the terminal closing,
// the user logging off or the system shutting down has it save its records
// first, and the system waits for that. The run is
// tests/platform/child/files_child.cpp, which writes what it does to a log.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#endif

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/close_requests.hpp"
#include "platform/command_line.hpp"
#include "platform/files.hpp"
#include "platform/known_folders.hpp"
#include "platform/process.hpp"
#include "platform_test_support.hpp"

namespace quellvar::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<std::string> lines_of(const fs::path& log) {
    std::vector<std::string> lines;
    std::istringstream text(read_regular_file(log, 1 << 20).value_or(""));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
}

// A child, started by spawn_process() or (Windows) in a console of its own.
class Child {
  public:
    explicit Child(const std::vector<std::string>& args) : id_(spawn_process(args)) {}
#ifdef _WIN32
    struct InNewConsole {};
    Child(const std::vector<std::string>& args, InNewConsole) {
        const std::string line = windows_command_line(args);
        std::wstring wide(line.size() + 1, L'\0');
        wide.resize(MultiByteToWideChar(CP_UTF8, 0, line.data(), static_cast<int>(line.size()),
                                        wide.data(), static_cast<int>(wide.size())));
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        // The console's window stays hidden.
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = SW_HIDE;
        PROCESS_INFORMATION info{};
        if (!CreateProcessW(child_program("files_child").c_str(), wide.data(), nullptr, nullptr,
                            FALSE, CREATE_NEW_CONSOLE, nullptr, nullptr, &startup, &info)) {
            throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                                    "cannot start the child in a console");
        }
        CloseHandle(info.hThread);
        process_ = info.hProcess;
        id_ = info.dwProcessId;
    }
#endif
    ~Child() {
        if (!status_) {
            kill();
            wait(30s);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    ProcessId id() const { return id_; }

    // How it ended, once it has, within `limit`.
    std::optional<ExitStatus> wait(std::chrono::milliseconds limit) {
        if (status_) return status_;
#ifdef _WIN32
        if (process_) {
            if (WaitForSingleObject(process_, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) {
                return std::nullopt;
            }
            DWORD code = 0;
            GetExitCodeProcess(process_, &code);
            CloseHandle(process_);
            process_ = nullptr;
            status_ = ExitStatus{true, static_cast<int>(code)};
            return status_;
        }
#endif
        if (!wait_for([&] { return has_exited(id_); }, limit)) return std::nullopt;
        status_ = reap_process(id_);
        return status_;
    }

    void kill() {
#ifdef _WIN32
        if (process_) {
            TerminateProcess(process_, 99);
            return;
        }
#endif
        kill_process_group(id_);
    }

  private:
    ProcessId id_ = 0;
    std::optional<ExitStatus> status_;
#ifdef _WIN32
    HANDLE process_ = nullptr;
#endif
};

// How the request reaches the run.
enum class Road {
#ifdef _WIN32
    // Ctrl+C pressed in the run's console.
    ConsoleCtrlC,
    // A console event as Windows hands it to each process of a console: a
    // thread started in it at CtrlRoutine. The test needs no console for
    // this (it may have none: run by a service, a CI runner, or by Wine from
    // a shell) and can send what it cannot press: Ctrl+Break, the console
    // closing, the system shutting down.
    ConsoleRoutine,
    // The end-session messages Windows sends every top-level window.
    EndSession,
#else
    Signal,
#endif
};

struct Case {
    const char* label;
    bool interrupts;  // whether the run listens for Ctrl+C (the terminal runner does)
    Road road;
    int event;  // the console event or the signal
    // What the run writes after its walk; nothing when it is ended at once.
    std::vector<std::string> tail;
    // Windows may end the program as soon as its console handler returns
    // from a close, before the program writes "ended".
    bool may_end_before_its_last_line = false;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.label; }

const std::vector<std::string> STOPPED = {"stopping", "ended"};
const std::vector<std::string> SAVED = {"saving", "saved", "ended"};

#ifdef _WIN32
// The routine Windows starts a thread at in each process of a console for a
// console event; nothing when this Windows does not name it.
LPTHREAD_START_ROUTINE console_routine() {
    const HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    void* routine =
        kernel32 ? reinterpret_cast<void*>(GetProcAddress(kernel32, "CtrlRoutine")) : nullptr;
    return reinterpret_cast<LPTHREAD_START_ROUTINE>(routine);
}

// Hands the run a console event as Windows does, and waits until the run's
// handler has returned from it (at most `limit`); false if it has not.
bool hand_console_event(ProcessId pid, DWORD event, std::chrono::milliseconds limit) {
    const HANDLE process =
        OpenProcess(PROCESS_CREATE_THREAD | PROCESS_QUERY_INFORMATION | PROCESS_VM_OPERATION |
                        PROCESS_VM_WRITE | PROCESS_VM_READ,
                    FALSE, pid);
    EXPECT_NE(process, nullptr) << GetLastError();
    if (!process) return false;
    const HANDLE thread =
        CreateRemoteThread(process, nullptr, 0, console_routine(),
                           reinterpret_cast<void*>(static_cast<ULONG_PTR>(event)), 0, nullptr);
    EXPECT_NE(thread, nullptr) << GetLastError();
    CloseHandle(process);
    if (!thread) return false;
    // Ends with the handler, or with the run if Windows ends it then.
    const bool returned =
        WaitForSingleObject(thread, static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0;
    CloseHandle(thread);
    return returned;
}

HWND close_request_window(ProcessId pid) {
    struct Search {
        DWORD pid;
        HWND found = nullptr;
    } search{pid};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* search = reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            wchar_t name[64] = {};
            if (owner == search->pid && GetClassNameW(window, name, 64) &&
                std::wstring(name) == L"QuellvarCloseRequests") {
                search->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}
#endif

class CloseRequestsTest : public ::testing::TestWithParam<Case> {
  protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("quellvar-close-test-" + std::to_string(current_process_id()) + "-" +
                   GetParam().label);
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    fs::path folder_;
};

TEST_P(CloseRequestsTest, EndsTheRunInOrder) {
    const Case& c = GetParam();
    const fs::path log = folder_ / "run.log";
    std::vector<std::string> args = {utf8(child_program("files_child")), "run", utf8(log)};
    if (!c.interrupts) args.push_back("no-interrupts");

    std::optional<Child> run;
#ifdef _WIN32
    if (c.road == Road::ConsoleCtrlC) {
        run.emplace(args, Child::InNewConsole{});
    } else {
        run.emplace(args);
    }
#else
    run.emplace(args);
#endif
    // Listening once it walks.
    ASSERT_TRUE(wait_for([&] { return !lines_of(log).empty(); }, 20s));
    ASSERT_EQ(lines_of(log).front(), "walked 1");

    switch (c.road) {
#ifdef _WIN32
        case Road::ConsoleCtrlC: {
            Child press({utf8(child_program("files_child")), "ctrl-c", std::to_string(run->id())});
            const auto pressed = press.wait(20s);
            ASSERT_TRUE(pressed);
            ASSERT_EQ(pressed->code, 0) << "no Ctrl+C in the run's console";
            break;
        }
        case Road::ConsoleRoutine: {
            if (!console_routine()) GTEST_SKIP() << "this Windows does not name its CtrlRoutine";
            ASSERT_TRUE(hand_console_event(run->id(), static_cast<DWORD>(c.event), 40s));
            if (c.tail == SAVED) {
                const std::vector<std::string> lines = lines_of(log);
                EXPECT_NE(std::find(lines.begin(), lines.end(), "saved"), lines.end())
                    << "Windows would have ended the run before it saved";
            }
            break;
        }
        case Road::EndSession: {
            HWND window = nullptr;
            ASSERT_TRUE(wait_for([&] { return (window = close_request_window(run->id())); }, 20s));
            DWORD_PTR answer = 0;
            ASSERT_TRUE(
                SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, 0, SMTO_NORMAL, 20000, &answer));
            EXPECT_EQ(answer, static_cast<DWORD_PTR>(TRUE)) << "the run held the session up";
            // Returns once the run has saved: Windows would end it then.
            ASSERT_TRUE(
                SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, 0, SMTO_NORMAL, 40000, &answer));
            const std::vector<std::string> lines = lines_of(log);
            EXPECT_NE(std::find(lines.begin(), lines.end(), "saved"), lines.end())
                << "Windows would have ended the session before the run saved";
            break;
        }
#else
        case Road::Signal:
            ASSERT_EQ(::kill(run->id(), c.event), 0);
            break;
#endif
    }

    const std::optional<ExitStatus> status = run->wait(30s);
    ASSERT_TRUE(status) << "the run did not end";
    std::vector<std::string> lines = lines_of(log);
    std::vector<std::string> tail = c.tail;
    if (c.may_end_before_its_last_line && !lines.empty() && lines.back() != c.tail.back()) {
        tail.pop_back();
    }
    ASSERT_GE(lines.size(), tail.size() + 1);
    const std::size_t walked = lines.size() - tail.size();
    for (std::size_t i = 0; i < walked; ++i) {
        EXPECT_EQ(lines[i], "walked " + std::to_string(i + 1));
    }
    EXPECT_EQ(std::vector<std::string>(lines.begin() + walked, lines.end()), tail);
    if (!c.tail.empty() && tail.size() == c.tail.size()) {
        EXPECT_TRUE(status->exited);
        EXPECT_EQ(status->code, 0);
    }
#ifndef _WIN32
    // Unheard, the signal ends the run as it would without the listener.
    if (c.tail.empty()) {
        EXPECT_FALSE(status->exited);
    }
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Requests, CloseRequestsTest,
    ::testing::Values(
#ifdef _WIN32
        Case{"CtrlC", true, Road::ConsoleCtrlC, CTRL_C_EVENT, STOPPED},
        Case{"CtrlBreak", true, Road::ConsoleRoutine, CTRL_BREAK_EVENT, STOPPED},
        Case{"ConsoleClosed", true, Road::ConsoleRoutine, CTRL_CLOSE_EVENT, SAVED, true},
        Case{"Shutdown", true, Road::ConsoleRoutine, CTRL_SHUTDOWN_EVENT, SAVED, true},
        Case{"EndSession", false, Road::EndSession, 0, SAVED},
        // A windowed program leaves Ctrl+C in its console to Windows, which
        // ends it.
        Case {
            "CtrlCUnwanted", false, Road::ConsoleCtrlC, CTRL_C_EVENT, {}
        }
#else
        Case{"Interrupt", true, Road::Signal, SIGINT, STOPPED},
        Case{"Terminate", true, Road::Signal, SIGTERM, SAVED},
        Case{"HangUp", false, Road::Signal, SIGHUP, SAVED},
        Case{"InterruptUnwanted", false, Road::Signal, SIGINT, {}}
#endif
        ),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.label); });

#ifdef _WIN32
// While a run is on, a shutdown or log-off waits: Windows' query is answered
// "not yet" (Windows then shows the reason and waits), the run saves at once,
// and once it lets go, Windows goes on and the run ends by itself.
TEST(SessionEnd, WaitsWhileARunIsOnAndTheRunSavesAtOnce) {
    const fs::path folder =
        fs::temp_directory_path() /
        ("quellvar-close-test-" + std::to_string(current_process_id()) + "-held");
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path log = folder / "run.log";
    {
        Child run({utf8(child_program("files_child")), "run", utf8(log), "hold"});
        ASSERT_TRUE(wait_for([&] { return !lines_of(log).empty(); }, 20s));
        HWND window = nullptr;
        ASSERT_TRUE(wait_for([&] { return (window = close_request_window(run.id())); }, 20s));
        DWORD_PTR answer = TRUE;
        ASSERT_TRUE(
            SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, 0, SMTO_NORMAL, 20000, &answer));
        EXPECT_EQ(answer, static_cast<DWORD_PTR>(FALSE)) << "the session would have ended";
        const auto status = run.wait(30s);
        ASSERT_TRUE(status) << "the run did not end";
        EXPECT_EQ(status->code, 0);
        const std::vector<std::string> lines = lines_of(log);
        ASSERT_GE(lines.size(), 4u);
        EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()), SAVED);
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}
#endif

}  // namespace
}  // namespace quellvar::platform
