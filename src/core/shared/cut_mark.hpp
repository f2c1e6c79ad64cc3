#pragma once

#include <string_view>

namespace quellvar {

// Ends a text that was cut to fit where it goes: a workbook cell's value, a
// log line.
inline constexpr std::string_view CUT_MARK = "\u2026 [cut]";

}  // namespace quellvar
