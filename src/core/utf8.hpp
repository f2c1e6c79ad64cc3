#pragma once

#include <string>
#include <string_view>

// Strict UTF-8 checks and decoding (no overlong forms, no surrogates).
namespace quellvar::utf8 {

bool is_valid(std::string_view bytes);

// Code points of the text; every malformed sequence becomes U+FFFD.
std::u32string decode(std::string_view bytes);

}  // namespace quellvar::utf8
