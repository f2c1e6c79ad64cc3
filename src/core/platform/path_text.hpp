#pragma once

#include <filesystem>
#include <string>

namespace quellvar::platform {

// A path as the program's text, and text as a path. The program's text is
// UTF-8 everywhere: log lines, messages, command lines for a child, the
// environment handed down to it. On Windows a path is UTF-16 and goes to and
// from UTF-8 losslessly here; path::string() and a path made from a
// std::string would go through the ANSI code page instead, which cannot hold
// most names (a user named "José" on a Japanese system, any emoji), so they
// are never used on paths (scripts/ansi-path-check.sh). On POSIX a path is
// bytes, and the bytes go through unchanged, UTF-8 or not.
inline std::string path_text(const std::filesystem::path& path) {
#ifdef _WIN32
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
#else
    return path.native();
#endif
}

inline std::filesystem::path path_from_text(const std::string& text) {
#ifdef _WIN32
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
#else
    return std::filesystem::path(text);
#endif
}

}  // namespace quellvar::platform
