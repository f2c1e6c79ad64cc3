#pragma once

#include <string>
#include <string_view>

// Unicode case and white space for UTF-8 texts, in the sense of ICU's root
// locale: the rules every part of the program may use, from the log to the
// carrier's text rules that build on them (site/carrier_text.hpp).
namespace quellvar {

// First character in its title-case form, all others in lower case.
std::string capitalize(std::string_view text);

// Every character after a character without case starts a new capitalised
// run: JOHN O'BRIEN -> John O'Brien, 3RD -> 3Rd.
std::string title_case(std::string_view text);

// Unicode full upper case (ß -> SS).
std::string to_upper(std::string_view text);

// Unicode full lower case.
std::string to_lower(std::string_view text);

// Splits at runs of Unicode white space and joins the words with single
// blanks; no blanks remain at either end.
std::string collapse_white_space(std::string_view text);

// Trims Unicode white space at both ends.
std::string trim(std::string_view text);

}  // namespace quellvar
