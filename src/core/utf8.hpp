#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

// Strict UTF-8 checks and decoding (no overlong forms, no surrogates).
namespace quellvar::utf8 {

bool is_valid(std::string_view bytes);

// Code points of the text; every malformed sequence becomes U+FFFD.
std::u32string decode(std::string_view bytes);

// The code point at `pos` (before the end), moving `pos` past it; where the
// sequence there is malformed, U+FFFD, moving one byte on, as decode() does.
char32_t next(std::string_view bytes, std::size_t& pos);

// A path from the text of a name as the user gave it. A path made from a
// std::string on Windows reads it in the ANSI code page, where Zoë or 日本語
// turn into other letters or question marks: there the text is read as
// UTF-8. Linux names are bytes, taken as they are, UTF-8 or not.
inline std::filesystem::path path(std::string_view text) {
#ifdef _WIN32
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
#else
    return std::filesystem::path(std::string(text));
#endif
}

}  // namespace quellvar::utf8
