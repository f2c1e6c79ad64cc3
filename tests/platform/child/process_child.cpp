// The program that tests/platform/process_test.cpp starts. Its first argument
// says what it does:
//   args A...       prints each further argument in hex, a line each, so
//                   that blanks, quotes and every other byte come back as sent
//   program-args A...
//                   the same, with the arguments as the terminal runner reads
//                   them (platform/terminal.hpp)
//   env NAME...     prints each variable's value in hex, or "unset"
//   exit CODE       ends at once with that exit code
//   sleep           sleeps (two minutes at most, so that a test that fails
//                   leaves nothing behind for long)
//   out-err         writes a line to its standard output, then one to its
//                   standard error
//   chatter COUNT   writes COUNT numbered lines, one at a time
//   sleep-parent    starts itself as "sleep" in its own process group (not
//                   one of the child's own), prints "child ID" and sleeps
//   tree [unwatch|from-start]
//                   starts itself as "sleep-parent" in a process group of its
//                   own and puts that group on the lifeline (and takes it off
//                   again with "unwatch"; or has it die with the program from
//                   its start, SpawnOptions::dies_with_program, with
//                   "from-start"), prints "ids PARENT CHILD" and sleeps
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#endif

#include "../platform_test_support.hpp"
#include "platform/known_folders.hpp"
#include "platform/lifeline.hpp"
#include "platform/process.hpp"
#include "platform/terminal.hpp"

namespace {

using namespace quellvar::platform;
using namespace std::chrono_literals;

#ifdef _WIN32
std::string utf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size,
                        nullptr, nullptr);
    return result;
}

std::wstring utf16(const std::string& text) {
    if (text.empty()) return {};
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(),
                        size);
    return result;
}

// The arguments as Chrome and ChromeDriver split their command line, in
// UTF-16 and without the C run-time's code page in between.
std::vector<std::string> arguments(int, char**) {
    int count = 0;
    wchar_t** split = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> result;
    for (int i = 0; split && i < count; ++i) result.push_back(utf8(split[i]));
    LocalFree(split);
    return result;
}

std::optional<std::string> variable(const std::string& name) {
    const std::wstring wide_name = utf16(name);
    const DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
    if (size == 0) return std::nullopt;
    std::wstring value(size, L'\0');
    value.resize(GetEnvironmentVariableW(wide_name.c_str(), value.data(), size));
    return utf8(value);
}
#else
std::vector<std::string> arguments(int argc, char** argv) { return {argv, argv + argc}; }

std::optional<std::string> variable(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (!value) return std::nullopt;
    return std::string(value);
}
#endif

void say(std::FILE* to, const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), to);
    std::fputc('\n', to);
    std::fflush(to);
}

void say(const std::string& line) { say(stdout, line); }

[[noreturn]] void sleep_and_end() {
    std::this_thread::sleep_for(120s);
    std::exit(0);
}

std::string self() {
    const auto path = program_file().u8string();
    return std::string(path.begin(), path.end());
}

[[noreturn]] void sleep_parent() {
    SpawnOptions options;
    options.own_process_group = false;
    const ProcessId child = spawn_process({self(), "sleep"}, options);
    say("child " + std::to_string(child));
    sleep_and_end();
}

int tree(const std::string& how) {
    OutputFile output(std::filesystem::temp_directory_path());
    SpawnOptions options;
    options.output = output.native();
    options.dies_with_program = how == "from-start";
    const ProcessId parent = spawn_process({self(), "sleep-parent"}, options);
    if (how != "from-start") watch_process_group(parent);
    if (how == "unwatch") unwatch_process_group(parent);

    const auto deadline = std::chrono::steady_clock::now() + 60s;
    std::string text = output.read(256);
    while (text.find('\n') == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline || has_exited(parent)) {
            kill_process_group(parent);
            return 1;
        }
        std::this_thread::sleep_for(10ms);
        text = output.read(256);
    }
    std::istringstream fields(text);
    std::string word, child;
    fields >> word >> child;
    say("ids " + std::to_string(parent) + " " + child);
    sleep_and_end();
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    // Lines end in "\n" alone, as everywhere else.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    const std::vector<std::string> args = arguments(argc, argv);
    if (args.size() < 2) return 2;
    const std::string& mode = args[1];
    if (mode == "args") {
        for (std::size_t i = 2; i < args.size(); ++i) say(hex(args[i]));
        return 0;
    }
    if (mode == "program-args") {
        const std::vector<std::string> own = program_arguments(argc, argv);
        for (std::size_t i = 2; i < own.size(); ++i) say(hex(own[i]));
        return 0;
    }
    if (mode == "env") {
        for (std::size_t i = 2; i < args.size(); ++i) {
            const auto value = variable(args[i]);
            say(value ? "=" + hex(*value) : "unset");
        }
        return 0;
    }
    if (mode == "exit" && args.size() == 3) {
        std::exit(static_cast<int>(std::stoul(args[2])));
    }
    if (mode == "sleep") sleep_and_end();
    if (mode == "out-err") {
        say(stdout, "to output");
        say(stderr, "to errors");
        return 0;
    }
    if (mode == "chatter" && args.size() == 3) {
        const int count = std::stoi(args[2]);
        for (int i = 1; i <= count; ++i) {
            say("line " + std::to_string(i));
            std::this_thread::sleep_for(1ms);
        }
        return 0;
    }
    if (mode == "sleep-parent") sleep_parent();
    if (mode == "tree") return tree(args.size() > 2 ? args[2] : "");
    return 2;
}
