#include "site/cell_text.hpp"

#include <array>

namespace quellvar {
namespace {

// "_xHHHH_": what every escape takes of a cell.
constexpr std::size_t ESCAPE_UNITS = 7;

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// U+FFFE and U+FFFF in UTF-8: characters XML 1.0 forbids anywhere in a file.
constexpr std::string_view NONCHARACTER_LEAD = "\xEF\xBF";
bool is_xml_noncharacter(std::string_view text, std::size_t i) {
    return text.substr(i, 2) == NONCHARACTER_LEAD && i + 2 < text.size() &&
           (text[i + 2] == '\xBE' || text[i + 2] == '\xBF');
}

// Whether the character at `i` begins with an underscore once written: an
// underscore itself, and every character written as an "_xHHHH_" escape,
// which are control characters other than tab and line feed (libxlsxwriter
// escapes them; NUL, which a C string cannot carry, we do), U+FFFE and U+FFFF.
bool written_with_underscore(std::string_view text, std::size_t i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    return (c < 0x20 && c != '\t' && c != '\n') || is_xml_noncharacter(text, i) || c == '_';
}

// Spreadsheet programs read every "_xHHHH_" in cell text as the character
// HHHH, whether the value held the escape or the writer made it.
bool looks_like_escape(std::string_view text, std::size_t i) {
    return i + 6 < text.size() && text[i] == '_' && text[i + 1] == 'x' && is_hex(text[i + 2]) &&
           is_hex(text[i + 3]) && is_hex(text[i + 4]) && is_hex(text[i + 5]) &&
           written_with_underscore(text, i + 6);
}

// Bytes that may start something libxlsxwriter does not escape for us: NUL,
// the underscore and the first byte of U+FFFE and U+FFFF.
constexpr std::array<bool, 256> OWN_ESCAPE_BYTES = [] {
    std::array<bool, 256> special{};
    special[0] = special['_'] = special[0xEF] = true;
    return special;
}();

// How many bytes of the value at `i` we write as an escape of our own: NUL
// and an underscore that starts what reads as an escape one each, U+FFFE and
// U+FFFF three; 0 when there is none.
std::size_t own_escape_at(std::string_view text, std::size_t i) {
    if (!OWN_ESCAPE_BYTES[static_cast<unsigned char>(text[i])]) return 0;
    if (text[i] == '\0' || looks_like_escape(text, i)) return 1;
    return is_xml_noncharacter(text, i) ? 3 : 0;
}

}  // namespace

const char* workbook_cell_text(const std::string& value, std::string& scratch) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    const std::string_view text = value;
    std::size_t i = 0;
    while (i < text.size() && own_escape_at(text, i) == 0) ++i;
    if (i == text.size()) return value.c_str();

    scratch.assign(text.substr(0, i));
    std::size_t run = i;  // start of the bytes not yet appended
    while (i < text.size()) {
        const std::size_t escaped = own_escape_at(text, i);
        if (escaped == 0) {
            ++i;
            continue;
        }
        scratch.append(text.substr(run, i - run));
        if (text[i] == '\0') {
            scratch += "_x0000_";
        } else if (text[i] == '_') {
            scratch += "_x005F_";
        } else {
            scratch += "_xFFF";
            scratch += HEX[text[i + 2] == '\xBE' ? 0xE : 0xF];
            scratch += '_';
        }
        i += escaped;
        run = i;
    }
    scratch.append(text.substr(run));
    return scratch.c_str();
}

std::string workbook_cell_text(const std::string& value) {
    std::string scratch;
    return workbook_cell_text(value, scratch);
}

WrittenPiece written_piece(std::string_view value, std::size_t at) {
    if (const std::size_t escaped = own_escape_at(value, at)) return {escaped, ESCAPE_UNITS};
    // A character is its first byte and the continuation bytes after it; a
    // stray continuation byte counts nothing, as libxlsxwriter counts it.
    const auto lead = static_cast<unsigned char>(value[at]);
    std::size_t end = at + 1;
    while (end < value.size() && is_continuation(value[end])) ++end;
    const std::size_t units = is_continuation(value[at]) ? 0 : lead >= 0xF0 ? 2 : 1;
    return {end - at, units};
}

std::size_t written_cell_length(std::string_view value) {
    std::size_t units = 0;
    for (std::size_t at = 0; at < value.size();) {
        const WrittenPiece piece = written_piece(value, at);
        units += piece.units;
        at += piece.bytes;
    }
    return units;
}

}  // namespace quellvar
