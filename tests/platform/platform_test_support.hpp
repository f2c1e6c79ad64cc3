#pragma once

// What the platform layer's tests and the programs they start share.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "platform/known_folders.hpp"

namespace quellvar::platform {

// A path as UTF-8 text, and back: what the layer's functions that take text
// (command lines, file names in messages) expect on every platform.
inline std::string utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

inline std::filesystem::path path_of(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// A program of tests/platform/child/, which the build puts beside the tests.
inline std::filesystem::path child_program(const std::string& name) {
#ifdef _WIN32
    return program_file().parent_path() / (name + ".exe");
#else
    return program_file().parent_path() / name;
#endif
}

// Waits until `done` holds, at most `limit`; whether it held.
inline bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Bytes as lower-case hexadecimal digits, so that blanks, quotes and line
// ends pass through a child's output unchanged.
inline std::string hex(const std::string& bytes) {
    static const char DIGITS[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : bytes) {
        text += DIGITS[byte >> 4];
        text += DIGITS[byte & 15];
    }
    return text;
}

}  // namespace quellvar::platform
