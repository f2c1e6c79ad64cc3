// Any bytes as a log line, as the terminal runner prints it and the window's
// log panel shows it: valid UTF-8, none of the removed characters, and no
// longer than the limit and the cut mark.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "log/log_line.hpp"
#include "shared/utf8.hpp"
#include "site/carrier_record.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quellvar;
    const std::string line(reinterpret_cast<const char*>(data), size);
    const std::string shown = shown_log_line(line);
    if (!utf8::is_valid(shown)) std::abort();
    std::u32string characters = utf8::decode(shown);
    const std::u32string mark = utf8::decode(CUT_MARK);
    if (characters.ends_with(mark)) characters.resize(characters.size() - mark.size());
    if (characters.size() > MAX_LOG_LINE_CHARACTERS) std::abort();
    for (char32_t c : characters) {
        const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
        const bool bidi = c == 0x061C || c == 0x200E || c == 0x200F ||
                          (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
        if (control || bidi) std::abort();
    }
    // Cleaning what is shown changes nothing more.
    if (characters.size() < MAX_LOG_LINE_CHARACTERS && shown_log_line(shown) != shown) std::abort();
    return 0;
}
