#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quellvar {

// The most characters a log line shows; a longer one is cut.
inline constexpr std::size_t MAX_LOG_LINE_CHARACTERS = 2000;

// A log line as the terminal runner prints it and the window's log panel
// shows it. Lines carry text from pages, replies and files, which could
// otherwise move the terminal's cursor, retitle its window, hide or reorder
// what follows on screen, or flood it. So:
//   - a tab or a line break (CR, LF or both) becomes a blank;
//   - every other control character (U+0000-U+001F, U+007F-U+009F) and every
//     bidirectional control (U+061C, U+200E, U+200F, U+202A-U+202E,
//     U+2066-U+2069) is removed;
//   - a byte that is not part of valid UTF-8 becomes U+FFFD;
//   - what remains past MAX_LOG_LINE_CHARACTERS characters is cut, and the
//     line ends with CUT_MARK.
// Valid UTF-8 out, whatever comes in. Only for showing: the run's records
// keep the text as read.
std::string shown_log_line(std::string_view line);

}  // namespace quellvar
