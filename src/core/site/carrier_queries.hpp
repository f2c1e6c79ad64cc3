#pragma once

#include <cstddef>
#include <iterator>
#include <vector>

#include "site/carrier_fields.hpp"

namespace quellvar {

// What the walk reads of the carrier's snapshot, in one round trip: the
// positions of snapshot_queries().
enum SnapshotValue : std::size_t {
    USDOT_STATUS,
    AUTHORITY_STATUS,
    ENTITY_TYPE,
    FORM_DATE,
    OTHER_INFORMATION,  // the "Other Information" box, as an element
    SMS_RESULTS,        // the "SMS Results" link, as an element
};

// What the walk reads of the registration details, the legal name first and
// the rest in the same round trip once it is there: the positions of
// registration_queries().
enum RegistrationValue : std::size_t {
    LEGAL_NAME,
    TELEPHONE,
    EMAIL,
    ADDRESS,
    US_DOT,
    FIRST_COL2_FIELD,
    OPERATION = FIRST_COL2_FIELD + 10,
    VEHICLE_TABLE,
    CARGO,
    REGISTRATION_VALUES
};

// The second column's fields from FIRST_COL2_FIELD on, by their labels
// without the colon, which are also the record's names for them.
inline constexpr const char* COL2_FIELDS[] = {
    "Vehicle Miles Traveled", "VMT Year",  "Power Units", "DUNS Number", "Drivers",
    "Carrier Operation",      "Passenger", "HM",          "HHG",         "New Entrant"};
static_assert(std::size(COL2_FIELDS) == OPERATION - FIRST_COL2_FIELD);

// The snapshot's and the registration details' field tables, for
// read_fields.
const std::vector<FieldQuery>& snapshot_queries();
const std::vector<FieldQuery>& registration_queries();

}  // namespace quellvar
