#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "shared/unicode_text.hpp"

// Small, pure text rules that turn what the FMCSA pages show into the forms a
// carrier record keeps. All texts are UTF-8; white space, letters, digits and
// case are meant in the Unicode sense. They stand on the Unicode rules of
// shared/unicode_text.hpp (case, white space), which come with this header.
namespace quellvar {

// Two capital letters, white space, five digits: the state and ZIP code of an
// address. The first group is the candidate state code.
inline constexpr const char* STATE_ZIP_PATTERN = R"(\b([A-Z]{2})\s+\d{5})";

// The 50 states and the District of Columbia.
extern const std::unordered_set<std::string> US_STATES;

// Words that stay in capitals in a legal name (legal forms, DBA, TA, US, USA).
extern const std::unordered_set<std::string> LEGAL_ABBREVIATIONS;

// Capitalises each word of a legal name and keeps legal-form words in
// capitals; runs of white space become one blank. Absent, "" and "N/A" give "".
std::string normalize_legal_name(std::optional<std::string_view> raw_name);

// How much of an address is looked at for its state: far more than any
// address takes.
inline constexpr std::size_t ADDRESS_SCAN_BYTES = 4096;

// The state code of the leftmost state-and-ZIP match within the first
// ADDRESS_SCAN_BYTES of the address, if it names a state.
std::optional<std::string> state_code_from_address(std::string_view address);

}  // namespace quellvar
