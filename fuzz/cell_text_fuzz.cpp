// Any value a carrier page may hold, as the workbook writes it into a cell,
// and as it is cut to fit one: the bytes themselves, and the bytes repeated
// to about a cell's length (the first byte says how near the limit).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "site/carrier_record.hpp"
#include "site/cell_text.hpp"

namespace {

std::size_t utf16_units(const std::string& text) {
    std::size_t units = 0;
    for (unsigned char byte : text) {
        if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
    }
    return units;
}

void check(const std::string& value) {
    const std::string written = quellvar::workbook_cell_text(value);
    // Escaping only ever adds: an escape is longer than what it stands for.
    if (written.size() < value.size()) std::abort();
    if (written.find('\0') != std::string::npos) std::abort();
    // The one count of a value's length is that of the text written.
    if (quellvar::written_cell_length(value) != utf16_units(written)) std::abort();

    std::string fitted = value;
    const bool cut = quellvar::fit_to_cell(fitted);
    if (utf16_units(quellvar::workbook_cell_text(fitted)) > quellvar::CELL_TEXT_LIMIT) {
        std::abort();
    }
    if (!cut) {
        if (fitted != value) std::abort();
        return;
    }
    if (!fitted.ends_with(quellvar::CUT_MARK)) std::abort();
    if (!value.starts_with(fitted.substr(0, fitted.size() - quellvar::CUT_MARK.size()))) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string value(reinterpret_cast<const char*>(data), size);
    check(value);
    const std::size_t units = quellvar::written_cell_length(value);
    if (size == 0 || units == 0) return 0;
    const std::size_t target = quellvar::CELL_TEXT_LIMIT - 64 + (data[0] & 127);
    std::string long_value;
    for (std::size_t i = 0; i <= target / units; ++i) long_value += value;
    check(long_value);
    return 0;
}
