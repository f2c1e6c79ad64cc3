// The other process of tests/platform/files_test.cpp and
// close_requests_test.cpp:
//
//   files_child lock PATH OUT
//       takes the lock on PATH (removed when it goes), writes "locked" (or
//       "refused") to OUT and waits until it is killed.
//   files_child run LOG [no-interrupts|hold]
//       walks like a run: appends "walked N" to LOG every 50 ms until a close
//       request comes. An interrupt appends "stopping"; a close appends
//       "saving" and "saved" and says it is done. Then "ended", and exit 0.
//       With "hold", it holds the session's end up while it walks.
//   files_child ctrl-c PID   (Windows)
//       presses Ctrl+C in the console of process PID, as a user at that
//       console would; exit 0 once sent.
#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>
#endif

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/close_requests.hpp"
#include "platform/files.hpp"

namespace {

using namespace quellvar::platform;
namespace fs = std::filesystem;

// The arguments as paths: on Windows from the UTF-16 command line, so that
// any name comes through.
std::vector<fs::path> arguments(int argc, char** argv) {
    std::vector<fs::path> result;
#ifdef _WIN32
    (void)argc;
    (void)argv;
    int count = 0;
    wchar_t** split = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 0; split && i < count; ++i) result.emplace_back(split[i]);
    LocalFree(split);
#else
    for (int i = 0; i < argc; ++i) result.emplace_back(argv[i]);
#endif
    return result;
}

// Each line on its own, so that a reader never sees half of one for long and
// a killed child loses none that it wrote.
void append_line(const fs::path& path, const std::string& line) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << line << '\n';
}

[[noreturn]] void wait_forever() {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

int hold_lock(const fs::path& path, const fs::path& out) {
    auto lock = FileLock::try_lock(path, true);
    append_line(out, lock ? "locked" : "refused");
    if (!lock) return 1;
    wait_forever();
}

int run(const fs::path& log, bool interrupts, bool hold) {
    std::mutex mutex;
    std::condition_variable woken;
    bool stopped = false;
    const bool listening = listen_for_close_requests(interrupts, [&](CloseRequest request) {
        std::unique_lock lock(mutex);
        if (stopped) return;
        // Under the walk's lock: no "walked" line comes after these.
        stopped = true;
        if (request == CloseRequest::Interrupt) {
            append_line(log, "stopping");
        } else {
            append_line(log, "saving");
            // A workbook takes a while to save.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            append_line(log, "saved");
            if (hold) hold_session_end(false);
            close_request_done();
        }
        lock.unlock();
        woken.notify_all();
    });
    if (!listening) {
        append_line(log, "not listening");
        return 2;
    }
    if (hold) hold_session_end(true);
    std::unique_lock lock(mutex);
    for (int walked = 1; !stopped; ++walked) {
        append_line(log, "walked " + std::to_string(walked));
        woken.wait_for(lock, std::chrono::milliseconds(50), [&] { return stopped; });
    }
    append_line(log, "ended");
    return 0;
}

#ifdef _WIN32
int press_ctrl_c(DWORD pid) {
    // Into the other process's console, leaving our own (if any).
    FreeConsole();
    if (!AttachConsole(pid)) return 10;
    // Ctrl+C reaches every process of the console, this one too.
    SetConsoleCtrlHandler(nullptr, TRUE);
    return GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) ? 0 : 11;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    const std::vector<fs::path> args = arguments(argc, argv);
    const std::string mode = args.size() > 1 ? args[1].string() : "";
    if (mode == "lock" && args.size() == 4) return hold_lock(args[2], args[3]);
    if (mode == "run" && (args.size() == 3 || args.size() == 4)) {
        const bool no_interrupts = args.size() == 4 && args[3] == "no-interrupts";
        const bool hold = args.size() == 4 && args[3] == "hold";
        return run(args[2], !no_interrupts, hold);
    }
#ifdef _WIN32
    if (mode == "ctrl-c" && args.size() == 3) return press_ctrl_c(std::stoul(args[2].string()));
#endif
    return 64;
}
