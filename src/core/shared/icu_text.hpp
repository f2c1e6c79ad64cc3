#pragma once

#include <string>
#include <string_view>

#include <unicode/unistr.h>

// A UTF-8 text as ICU holds it, and back: what the Unicode text rules
// (unicode_text.hpp) work on, and the carrier's text rules for their own.
namespace quellvar {

icu::UnicodeString from_utf8(std::string_view text);
std::string to_utf8(const icu::UnicodeString& text);

}  // namespace quellvar
