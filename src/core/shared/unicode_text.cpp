#include "shared/unicode_text.hpp"

#include <vector>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "shared/icu_text.hpp"

namespace quellvar {

icu::UnicodeString from_utf8(std::string_view text) {
    return icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string to_utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

namespace {

// The full title-case mapping of one code point (which may be several).
icu::UnicodeString title_of(UChar32 c) {
    icu::UnicodeString s(c);
    return s.toTitle(
        nullptr, icu::Locale::getRoot(),
        U_TITLECASE_WHOLE_STRING | U_TITLECASE_NO_BREAK_ADJUSTMENT | U_TITLECASE_NO_LOWERCASE);
}

icu::UnicodeString lower_of(const icu::UnicodeString& s) {
    icu::UnicodeString copy(s);
    return copy.toLower(icu::Locale::getRoot());
}

std::vector<icu::UnicodeString> split_words(const icu::UnicodeString& text) {
    std::vector<icu::UnicodeString> words;
    int32_t i = 0;
    const int32_t n = text.length();
    while (i < n) {
        while (i < n && u_isUWhiteSpace(text.char32At(i))) i = text.moveIndex32(i, 1);
        int32_t start = i;
        while (i < n && !u_isUWhiteSpace(text.char32At(i))) i = text.moveIndex32(i, 1);
        if (i > start) words.emplace_back(text, start, i - start);
    }
    return words;
}

icu::UnicodeString capitalize_u(const icu::UnicodeString& text) {
    if (text.isEmpty()) return text;
    UChar32 first = text.char32At(0);
    int32_t rest = text.moveIndex32(0, 1);
    icu::UnicodeString out = title_of(first);
    out += lower_of(icu::UnicodeString(text, rest));
    return out;
}

}  // namespace

std::string capitalize(std::string_view text) { return to_utf8(capitalize_u(from_utf8(text))); }

std::string title_case(std::string_view text) {
    icu::UnicodeString input = from_utf8(text);
    icu::UnicodeString out;
    bool previous_cased = false;
    for (int32_t i = 0; i < input.length(); i = input.moveIndex32(i, 1)) {
        UChar32 c = input.char32At(i);
        if (previous_cased) {
            out += lower_of(icu::UnicodeString(c));
        } else {
            out += title_of(c);
        }
        previous_cased = u_hasBinaryProperty(c, UCHAR_CASED);
    }
    return to_utf8(out);
}

std::string to_upper(std::string_view text) {
    return to_utf8(from_utf8(text).toUpper(icu::Locale::getRoot()));
}

std::string to_lower(std::string_view text) {
    return to_utf8(from_utf8(text).toLower(icu::Locale::getRoot()));
}

std::string trim(std::string_view text) {
    icu::UnicodeString s = from_utf8(text);
    int32_t start = 0;
    int32_t end = s.length();
    while (start < end && u_isUWhiteSpace(s.char32At(start))) start = s.moveIndex32(start, 1);
    while (end > start) {
        int32_t before = s.moveIndex32(end, -1);
        if (!u_isUWhiteSpace(s.char32At(before))) break;
        end = before;
    }
    return to_utf8(icu::UnicodeString(s, start, end - start));
}

std::string collapse_white_space(std::string_view text) {
    std::string result;
    for (const icu::UnicodeString& word : split_words(from_utf8(text))) {
        if (!result.empty()) result += ' ';
        word.toUTF8String(result);
    }
    return result;
}

}  // namespace quellvar
