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

// UTF-16 code units of one UTF-8 sequence that starts with `lead`.
std::size_t utf16_units(unsigned char lead) { return lead >= 0xF0 ? 2 : 1; }

bool starts_sequence(unsigned char byte) { return (byte & 0xC0) != 0x80; }

std::size_t utf16_length(std::string_view text) {
    std::size_t units = 0;
    for (unsigned char byte : text) {
        if (starts_sequence(byte)) units += utf16_units(byte);
    }
    return units;
}

}  // namespace

std::vector<std::string_view> fit_to_cells(CarrierRecord& record) {
    std::vector<std::string_view> cut;
    const std::size_t room = CELL_TEXT_LIMIT - utf16_length(CUT_MARK);
    for (std::size_t i = 0; i < record.values.size(); ++i) {
        std::optional<std::string>& value = record.values[i];
        if (!value || utf16_length(*value) <= CELL_TEXT_LIMIT) continue;
        std::size_t units = 0;
        std::size_t end = 0;
        for (; end < value->size(); ++end) {
            const auto byte = static_cast<unsigned char>((*value)[end]);
            if (!starts_sequence(byte)) continue;
            if (units + utf16_units(byte) > room) break;
            units += utf16_units(byte);
        }
        value->resize(end);
        value->append(CUT_MARK);
        cut.push_back(CARRIER_FIELD_NAMES[i]);
    }
    return cut;
}

}  // namespace quellvar
