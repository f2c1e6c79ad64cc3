#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

// counts_as_true(), the truth rule applied to the values stored here, comes
// with this header.
#include "shared/json_reader.hpp"

namespace quellvar {

// The sign-up record, kept in the working directory of the process. The name
// is resolved afresh at every call, so a program started elsewhere does not
// find an earlier sign-up.
inline constexpr const char* CONFIG_FILE = ".app_config.json";

// The value stored under "onboarded", unchanged, or false when the file is
// missing, unreadable, malformed, not an object or has no such member.
nlohmann::json is_user_onboarded();

// The value stored under "email", unchanged, or nothing in the same cases.
std::optional<nlohmann::json> get_current_user_email();

// Records the sign-up: {"onboarded": true, "email": "<email>"} on one line,
// every non-ASCII character escaped. The file is replaced atomically and is
// readable by its owner alone, even where an earlier one was not; a failure
// throws std::system_error and leaves an earlier file untouched.
void set_user_onboarded(const std::string& email);

// The exact text set_user_onboarded writes (exposed for tests).
std::string settings_file_text(const std::string& email);

}  // namespace quellvar
