#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "log/log_callback.hpp"
#include "net/officer_lookup.hpp"
#include "site/carrier_record.hpp"

namespace quellvar {

// Looks up the company officer for a USDOT number.
using OfficerLookup =
    std::function<OfficerNames(std::string_view dot_number, std::string_view local_legal_name)>;

// Fills the record from the registration details as read_fields gives them
// (registration_queries() order): the legal name, contact details, the
// second column, the operation and cargo classifications and the vehicle
// table, asking `officer_lookup` for the company officer. Throws when a value
// the record cannot do without is missing or not text.
void read_registration_values(CarrierRecord& record, const nlohmann::json& values,
                              const OfficerLookup& officer_lookup, const LogCallback& log);

// A vehicle-table count: commas removed, blanks trimmed, empty is 0. Text
// that is not a whole number is logged and gives nothing.
std::optional<long long> safe_int_conversion(std::string_view text, const LogCallback& log);

}  // namespace quellvar
