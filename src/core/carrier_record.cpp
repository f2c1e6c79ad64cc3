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

}  // namespace quellvar
