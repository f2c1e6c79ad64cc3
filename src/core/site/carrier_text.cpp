#include "site/carrier_text.hpp"

#include <algorithm>
#include <memory>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "shared/icu_text.hpp"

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

std::string normalize_legal_name(std::optional<std::string_view> raw_name) {
    if (!raw_name || raw_name->empty() || *raw_name == "N/A") return {};
    std::string result;
    // The words of the name, each without white space, one blank apart.
    const std::string words = collapse_white_space(*raw_name);
    for (std::size_t start = 0; start < words.size();) {
        std::size_t end = std::min(words.find(' ', start), words.size());
        const std::string_view word = std::string_view(words).substr(start, end - start);
        start = end + 1;
        // A legal form is told by its ASCII letters and dots alone, in any
        // case.
        std::string comparison;
        for (char c : word) {
            if (c == '.' || (c >= 'A' && c <= 'Z')) {
                comparison += c;
            } else if (c >= 'a' && c <= 'z') {
                comparison += static_cast<char>(c - 'a' + 'A');
            }
        }
        if (!result.empty()) result += ' ';
        result += LEGAL_ABBREVIATIONS.contains(comparison) ? to_upper(word) : capitalize(word);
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
