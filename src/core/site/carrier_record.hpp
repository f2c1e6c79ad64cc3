#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/cut_mark.hpp"

namespace quellvar {

inline constexpr std::size_t CARRIER_FIELD_COUNT = 26;

// The fields of a carrier record, in order. They are also the workbook's
// column headings, A to Z.
inline constexpr std::array<std::string_view, CARRIER_FIELD_COUNT> CARRIER_FIELD_NAMES = {
    "MC Number",
    "USDOT Status",
    "MCS-150 Form Date",
    "State",
    "Operating Authority Status",
    "Entity Type",
    "Legal Name",
    "Carrier Full Name",
    "Carrier Name",
    "Telephone",
    "Email",
    "Address",
    "U.S DOT",
    "Vehicle Miles Traveled",
    "VMT Year",
    "Power Units",
    "DUNS Number",
    "Drivers",
    "Carrier Operation",
    "Passenger",
    "HM",
    "HHG",
    "New Entrant",
    "Operation Classification",
    "Cargo Classifications",
    "Cargo Info",
};

// Position of a field in CARRIER_FIELD_NAMES; std::out_of_range for a name
// that is not one of them.
std::size_t carrier_field_index(std::string_view field_name);

// One carrier as gathered by a run. Every value is text; only "State" is
// ever absent in practice.
struct CarrierRecord {
    std::array<std::optional<std::string>, CARRIER_FIELD_COUNT> values;

    std::optional<std::string>& operator[](std::string_view field_name) {
        return values[carrier_field_index(field_name)];
    }
    const std::optional<std::string>& operator[](std::string_view field_name) const {
        return values[carrier_field_index(field_name)];
    }

    friend bool operator==(const CarrierRecord&, const CarrierRecord&) = default;
};

// The most text a workbook cell holds, in UTF-16 code units as the workbook
// writes it: a character written as an escape ("_xFFFF_") counts as its
// escape (see written_cell_length).
inline constexpr std::size_t CELL_TEXT_LIMIT = 32767;

// Cuts a value whose written form is longer than a cell holds so that it
// fits, mark and all: between characters, never inside one or inside what
// is written as one escape, ending it with CUT_MARK (shared/cut_mark.hpp).
// True when it was cut.
bool fit_to_cell(std::string& value);

// Fits every value of the record to its cell. Returns the names of the
// fields cut.
std::vector<std::string_view> fit_to_cells(CarrierRecord& record);

}  // namespace quellvar
