/*
 * Checks shown_log_line, which turns any bytes into one line fit to show. Control characters and
 * invisible direction marks go, tabs and line breaks become blanks, broken UTF-8 becomes U+FFFD,
 * and what is left is cut after 2,000 characters.
 */
#include "log/log_line.hpp"

#include <gtest/gtest.h>

#include <string>

#include "shared/utf8.hpp"
#include "site/carrier_record.hpp"

namespace quellvar {
namespace {

// Repeats a whole string, which std::string's fill constructor cannot do for a character of
// several bytes.
std::string repeated(const std::string& text, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += text;
    return out;
}

TEST(ShownLogLine, RemovesWhatCouldMoveOrHideTextAndKeepsTheRest) {
    struct Case {
        const char* what;
        std::string line;
        std::string shown;
    };
    // The line-break row gives its length because the text holds a NUL; 11 also takes in the
    // literal's closing NUL, and both vanish, while \r\n becomes a single blank. In the broken
    // UTF-8 rows each bad byte gives its own U+FFFD, so the two bytes of a cut sequence give two.
    // Some literals are split because a hex escape would otherwise swallow a following letter such
    // as b.
    const Case cases[] = {
        {"plain", "Data Extracted for MC Number 12", "Data Extracted for MC Number 12"},
        {"letters of any script", "Caf\u00e9 \u65e5\u672c \U0001F69A",
         "Caf\u00e9 \u65e5\u672c \U0001F69A"},
        {"tab", "MC\t12", "MC 12"},
        {"terminal title and colour", "\x1b]0;pwned\x07\x1b[31mRed", "]0;pwned[31mRed"},
        {"line breaks and NUL", std::string("a\r\nb\0c\nd\re", 11), "a bc d e"},
        {"other C0 controls", "\x01\x02\x08\x0b\x0c\x1fx", "x"},
        {"DEL",
         "a\x7f"
         "b",
         "ab"},
        {"C1 controls", "a\u0080b\u009bc\u009fd", "abcd"},
        {"U+00A0 is no control", "a\u00a0b", "a\u00a0b"},
        {"bidirectional overrides", "Invoice \u202Efdp.exe\u202C", "Invoice fdp.exe"},
        {"bidirectional embeddings", "\u202A\u202B\u202Dx", "x"},
        {"bidirectional isolates", "\u2066a\u2067b\u2068c\u2069", "abc"},
        {"bidirectional marks", "\u200Ea\u200Fb\u061Cc", "abc"},
        {"U+200D joins emoji and stays", "\U0001F468\u200D\U0001F692",
         "\U0001F468\u200D\U0001F692"},
        {"stray continuation byte",
         "a\x80"
         "b",
         "a\uFFFD"
         "b"},
        {"cut sequence at the end", "a\xE2\x80", "a\uFFFD\uFFFD"},
        {"overlong slash", "\xC0\xAF", "\uFFFD\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},
        {"C1 control written in Latin-1",
         "a\x9b"
         "31m",
         "a\uFFFD"
         "31m"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(shown_log_line(c.line), c.shown);
    }
}

// 2,000 characters are shown whole; from the 2,001st the line is cut at a
// character, never inside one, and ends with the workbook's cut mark.
// Characters that are removed do not count.
TEST(ShownLogLine, CutsALongLineAtACharacterWithTheMark) {
    const std::string mark(CUT_MARK);
    struct Case {
        const char* what;
        std::string line;
        std::string shown;
    };
    // The mark comes on top of the 2,000 characters. In the four-byte row, 1,999 letters and the
    // first truck make 2,000, so only the second truck is replaced by the mark. The row with
    // removed characters has 4,001 before removal but exactly 2,000 after it, so no mark is added.
    const Case cases[] = {
        {"2,000 characters", std::string(2000, 'a'), std::string(2000, 'a')},
        {"2,001 characters", std::string(2001, 'a'), std::string(2000, 'a') + mark},
        {"2,001 three-byte characters", repeated("\u20ac", 2001), repeated("\u20ac", 2000) + mark},
        {"a four-byte character past the limit", std::string(1999, 'a') + "\U0001F69A\U0001F69A",
         std::string(1999, 'a') + "\U0001F69A" + mark},
        {"2,000 characters and removed ones", repeated("a\x1b", 2000) + "\u202E",
         std::string(2000, 'a')},
        {"a megabyte", std::string(1 << 20, 'a'), std::string(2000, 'a') + mark},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string shown = shown_log_line(c.line);
        EXPECT_EQ(shown, c.shown);
        // A cut that counted bytes could split a euro sign or a truck and leave invalid UTF-8
        // behind.
        EXPECT_TRUE(utf8::is_valid(shown));
    }
}

}  // namespace
}  // namespace quellvar
