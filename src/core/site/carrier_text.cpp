#include "site/carrier_text.hpp"

#include <algorithm>
#include <memory>
#include <vector>

#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace quellvar {

const std::unordered_set<std::string> US_STATES = {
    "AK", "AL", "AR", "AZ", "CA", "CO", "CT", "DC", "DE", "FL", "GA", "HI", "IA",
    "ID", "IL", "IN", "KS", "KY", "LA", "MA", "MD", "ME", "MI", "MN", "MO", "MS",
    "MT", "NC", "ND", "NE", "NH", "NJ", "NM", "NV", "NY", "OH", "OK", "OR", "PA",
    "RI", "SC", "SD", "TN", "TX", "UT", "VA", "VT", "WA", "WI", "WV", "WY",
};

const std::unordered_set<std::string> LEGAL_ABBREVIATIONS = {
    "CO", "CO.",  "CORP", "CORP.", "DBA", "INC",  "INC.", "LLC",      "L.L.C.", "LLP", "L.L.P.",
    "LP", "L.P.", "LTD",  "LTD.",  "PC",  "P.C.", "PLLC", "P.L.L.C.", "TA",     "US",  "USA",
};

namespace {

icu::UnicodeString from_utf8(std::string_view text) {
    return icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string to_utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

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

// The pattern is compiled once; matchers made from it are per call, so the
// rule is safe on any thread.
const icu::RegexPattern& state_zip_pattern() {
    static const std::unique_ptr<icu::RegexPattern> pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parse_error;
        std::unique_ptr<icu::RegexPattern> p(
            icu::RegexPattern::compile(from_utf8(STATE_ZIP_PATTERN), 0, parse_error, status));
        if (U_FAILURE(status)) std::abort();
        return p;
    }();
    return *pattern;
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

std::string normalize_legal_name(std::optional<std::string_view> raw_name) {
    if (!raw_name || raw_name->empty() || *raw_name == "N/A") return {};
    std::string result;
    for (const icu::UnicodeString& word : split_words(from_utf8(*raw_name))) {
        std::string comparison;
        for (int32_t i = 0; i < word.length(); ++i) {
            char16_t c = word.charAt(i);
            if (c == u'.' || (c >= u'A' && c <= u'Z')) {
                comparison += static_cast<char>(c);
            } else if (c >= u'a' && c <= u'z') {
                comparison += static_cast<char>(c - u'a' + u'A');
            }
        }
        icu::UnicodeString out = LEGAL_ABBREVIATIONS.contains(comparison)
                                     ? icu::UnicodeString(word).toUpper(icu::Locale::getRoot())
                                     : capitalize_u(word);
        if (!result.empty()) result += ' ';
        out.toUTF8String(result);
    }
    return result;
}

std::optional<std::string> state_code_from_address(std::string_view address) {
    UErrorCode status = U_ZERO_ERROR;
    // The address comes from the page and may be of any length; the pattern
    // looks at its start only, cut at a character's start.
    std::size_t end = std::min(address.size(), ADDRESS_SCAN_BYTES);
    while (end < address.size() && end > 0 &&
           (static_cast<unsigned char>(address[end]) & 0xC0) == 0x80)
        --end;
    icu::UnicodeString text = from_utf8(address.substr(0, end));
    std::unique_ptr<icu::RegexMatcher> matcher(state_zip_pattern().matcher(text, status));
    if (U_FAILURE(status) || !matcher->find(status) || U_FAILURE(status)) return std::nullopt;
    std::string code = to_utf8(matcher->group(1, status));
    if (U_FAILURE(status) || !US_STATES.contains(code)) return std::nullopt;
    return code;
}

}  // namespace quellvar
