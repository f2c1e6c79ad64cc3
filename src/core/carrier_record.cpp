#include "carrier_record.hpp"

#include <stdexcept>
#include <string>

namespace quellvar {

std::size_t carrier_field_index(std::string_view field_name) {
    for (std::size_t i = 0; i < CARRIER_FIELD_NAMES.size(); ++i) {
        if (CARRIER_FIELD_NAMES[i] == field_name) return i;
    }
    throw std::out_of_range("A carrier record has no field \"" + std::string(field_name) + "\"");
}

namespace {

bool starts_sequence(unsigned char byte) { return (byte & 0xC0) != 0x80; }

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// What the character at `at` costs of a cell's room: its UTF-16 code units,
// or 7 for one the workbook stores as an "_xHHHH_" escape that the writer
// makes itself (NUL, U+FFFE, U+FFFF, and an underscore that would read as
// the start of an escape), since the writing library counts the escaped text.
std::size_t cell_units(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead == 0) return 7;
    if (lead == 0xEF && at + 2 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0xBF &&
        (static_cast<unsigned char>(text[at + 2]) & 0xFE) == 0xBE) {
        return 7;
    }
    if (lead == '_' && at + 6 < text.size() && (text[at + 1] == 'x' || text[at + 1] == 'X') &&
        is_hex(text[at + 2]) && is_hex(text[at + 3]) && is_hex(text[at + 4]) &&
        is_hex(text[at + 5]) && text[at + 6] == '_') {
        return 7;
    }
    return lead >= 0xF0 ? 2 : 1;
}

std::size_t cell_length(std::string_view text) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (starts_sequence(static_cast<unsigned char>(text[i]))) units += cell_units(text, i);
    }
    return units;
}

}  // namespace

std::vector<std::string_view> fit_to_cells(CarrierRecord& record) {
    std::vector<std::string_view> cut;
    const std::size_t room = CELL_TEXT_LIMIT - cell_length(CUT_MARK);
    for (std::size_t i = 0; i < record.values.size(); ++i) {
        std::optional<std::string>& value = record.values[i];
        if (!value || cell_length(*value) <= CELL_TEXT_LIMIT) continue;
        std::size_t units = 0;
        std::size_t end = 0;
        for (; end < value->size(); ++end) {
            const auto byte = static_cast<unsigned char>((*value)[end]);
            if (!starts_sequence(byte)) continue;
            const std::size_t cost = cell_units(*value, end);
            if (units + cost > room) break;
            units += cost;
        }
        value->resize(end);
        value->append(CUT_MARK);
        cut.push_back(CARRIER_FIELD_NAMES[i]);
    }
    return cut;
}

}  // namespace quellvar
