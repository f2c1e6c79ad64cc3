#pragma once

namespace quellvar::webdriver::keys {

// Key codes of the W3C keyboard table, as UTF-8. A modifier in a key
// sequence stays held until the end of the sequence: CONTROL + ENTER presses
// Enter with Control down.
inline constexpr const char* NULL_KEY = "\xEE\x80\x80";   // U+E000, releases modifiers
inline constexpr const char* BACKSPACE = "\xEE\x80\x83";  // U+E003
inline constexpr const char* TAB = "\xEE\x80\x84";        // U+E004
inline constexpr const char* RETURN = "\xEE\x80\x86";     // U+E006
inline constexpr const char* ENTER = "\xEE\x80\x87";      // U+E007
inline constexpr const char* SHIFT = "\xEE\x80\x88";      // U+E008
inline constexpr const char* CONTROL = "\xEE\x80\x89";    // U+E009
inline constexpr const char* ALT = "\xEE\x80\x8A";        // U+E00A
inline constexpr const char* ESCAPE = "\xEE\x80\x8C";     // U+E00C

}  // namespace quellvar::webdriver::keys
