#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace quellvar {

// Arrays and objects inside each other deeper than this are refused: no
// reply or file the program reads comes near it, and a value nested many
// thousands deep would overflow the stack when it is copied or freed.
inline constexpr int MAX_JSON_DEPTH = 64;

// Every JSON text the program reads goes through here: the library's parse,
// except that nesting deeper than MAX_JSON_DEPTH is not valid JSON. Throws
// nlohmann::json::parse_error for text that is not valid; with
// `allow_exceptions` false, returns a discarded value instead.
nlohmann::json parse_json(std::string_view text, bool allow_exceptions = true);

// The truth rule applied to values read (a stored sign-up, a reply of the
// open-data service): everything counts except false, null, zero, "", [] and
// {}.
bool counts_as_true(const nlohmann::json& value);

}  // namespace quellvar
