#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quellvar {

// The colour a log line is shown in, decided by keywords in the line.
enum class LogColour { Error, Success, Processing, Warning, Highlight, Plain };

// First match wins, case-insensitive, plain substring:
//   "error" "fatal" "crashed"        -> Error (red)
//   "extracted" "saved" "success"    -> Success (green)
//   "processing"                     -> Processing (accent; counts one carrier begun)
//   "skipped" "timed out"            -> Warning
//   "starting" "finished"            -> Highlight (purple)
//   anything else                    -> Plain (white)
LogColour log_colour(std::string_view line);

}  // namespace quellvar
