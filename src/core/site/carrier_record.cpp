#include "site/carrier_record.hpp"

#include <stdexcept>
#include <string>

#include "site/cell_text.hpp"

namespace quellvar {

std::size_t carrier_field_index(std::string_view field_name) {
    for (std::size_t i = 0; i < CARRIER_FIELD_NAMES.size(); ++i) {
        if (CARRIER_FIELD_NAMES[i] == field_name) return i;
    }
    throw std::out_of_range("A carrier record has no field \"" + std::string(field_name) + "\"");
}

bool fit_to_cell(std::string& value) {
    if (written_cell_length(value) <= CELL_TEXT_LIMIT) return false;
    // Cutting only ever shortens what is written: an underscore that read
    // as the start of an escape before the cut, and cost one, reads as
    // none before the mark.
    const std::size_t room = CELL_TEXT_LIMIT - written_cell_length(CUT_MARK);
    std::size_t units = 0;
    std::size_t end = 0;
    while (end < value.size()) {
        const WrittenPiece piece = written_piece(value, end);
        if (units + piece.units > room) break;
        units += piece.units;
        end += piece.bytes;
    }
    value.resize(end);
    value.append(CUT_MARK);
    return true;
}

std::vector<std::string_view> fit_to_cells(CarrierRecord& record) {
    std::vector<std::string_view> cut;
    for (std::size_t i = 0; i < record.values.size(); ++i) {
        if (record.values[i] && fit_to_cell(*record.values[i])) {
            cut.push_back(CARRIER_FIELD_NAMES[i]);
        }
    }
    return cut;
}

}  // namespace quellvar
