#pragma once

#include <cstddef>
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

// Appends the code point's UTF-8 form (1 to 4 bytes).
void append(std::string& out, char32_t c);

}  // namespace quellvar::utf8
