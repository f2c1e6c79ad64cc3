#include "platform/terminal.hpp"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <atomic>
#include <memory>

namespace quellvar::platform {

namespace {

// The console window's width at the last look; 0 before the first.
std::atomic<int> g_seen_columns{0};

}  // namespace

bool output_is_terminal() {
    const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    // A console (not a file or a pipe) since Windows 10 reads the colour and
    // erase sequences once asked to.
    if (output == INVALID_HANDLE_VALUE || !output || !::GetConsoleMode(output, &mode)) return false;
    return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
           ::SetConsoleMode(output, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

std::optional<int> output_columns() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_OUTPUT_HANDLE), &info))
        return std::nullopt;
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    if (columns <= 0) return std::nullopt;
    return columns;
}

void watch_output_size() { g_seen_columns.store(output_columns().value_or(0)); }

bool output_size_changed() {
    const int columns = output_columns().value_or(0);
    return g_seen_columns.exchange(columns) != columns;
}

std::vector<std::string> program_arguments(int argc, char** argv) {
    int count = 0;
    const std::unique_ptr<wchar_t*, decltype(&LocalFree)> split(
        CommandLineToArgvW(GetCommandLineW(), &count), &LocalFree);
    // Arguments that are not this process's own command line (a test that
    // calls the runner with arguments of its own) are taken as they are.
    if (!split || count != argc) return {argv, argv + argc};
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) {
        const wchar_t* wide = split.get()[i];
        const int length = static_cast<int>(wcslen(wide));
        const int size =
            WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr);
        std::string text(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
        WideCharToMultiByte(CP_UTF8, 0, wide, length, text.data(), size, nullptr, nullptr);
        arguments.push_back(std::move(text));
    }
    return arguments;
}

void write_utf8_to_console() noexcept { SetConsoleOutputCP(CP_UTF8); }

}  // namespace quellvar::platform
