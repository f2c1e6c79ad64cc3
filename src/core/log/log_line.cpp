#include "log/log_line.hpp"

#include <algorithm>

#include "shared/cut_mark.hpp"
#include "shared/utf8.hpp"

namespace quellvar {
namespace {

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool is_bidi_control(char32_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::string shown_log_line(std::string_view line) {
    std::string out;
    out.reserve(std::min(line.size(), MAX_LOG_LINE_CHARACTERS * 4) + CUT_MARK.size());
    std::size_t shown = 0;
    // Decoded as it goes: a line of megabytes costs no more than its first
    // MAX_LOG_LINE_CHARACTERS characters and what is removed among them.
    for (std::size_t pos = 0; pos < line.size();) {
        const std::size_t at = pos;
        char32_t c = utf8::next(line, pos);
        // A line break inside a line, like a tab, keeps its words apart.
        if (c == '\n' && at > 0 && line[at - 1] == '\r') continue;
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
        if (is_control(c) || is_bidi_control(c)) continue;
        if (shown == MAX_LOG_LINE_CHARACTERS) {
            out.append(CUT_MARK);
            return out;
        }
        utf8::append(out, c);
        ++shown;
    }
    return out;
}

}  // namespace quellvar
