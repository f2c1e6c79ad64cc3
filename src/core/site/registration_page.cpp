/*
 * Turns the JSON array of values read from a registration page into the text fields of a
 * CarrierRecord. read_registration_values checks the array's size, then takes values by their
 * index in registration_queries(), so both must keep the same order. A required value that is
 * missing throws, and the fields set before the throw stay in the record. A bad vehicle count is
 * milder: safe_int_conversion logs it and only that table row is dropped.
 */
#include "site/registration_page.hpp"

#include <charconv>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "site/carrier_fields.hpp"
#include "site/carrier_queries.hpp"
#include "site/carrier_text.hpp"

namespace quellvar {

namespace wd = webdriver;

namespace {

// The text between the first capital X and the next one (or the end),
// trimmed; nothing when the text has no capital X.
std::optional<std::string> piece_after_x(const std::string& text) {
    // In "X Interstate X Other" the marks are at 0 and 13, so the 12 characters between them are
    // trimmed to "Interstate".
    const auto first = text.find('X');
    if (first == std::string::npos) return std::nullopt;
    const auto next = text.find('X', first + 1);
    return trim(
        text.substr(first + 1, next == std::string::npos ? std::string::npos : next - first - 1));
}

std::string join(const std::vector<std::string>& pieces, const char* separator) {
    std::string out;
    for (const std::string& piece : pieces) {
        // Testing the text so far, not the position, means that empty pieces at the front bring no
        // separator.
        if (!out.empty()) out += separator;
        out += piece;
    }
    return out;
}

std::runtime_error no_such_element(const wd::By& by, const std::string& where = "") {
    return std::runtime_error("no such element: unable to locate " + by.describe() + where);
}

// A value of the registration details that the record cannot do without.
std::string required_text(const nlohmann::json& values, std::size_t at) {
    // The same index picks the value and, on failure, the selector named in the error.
    if (auto text = text_value(values.at(at))) return *text;
    throw no_such_element(registration_queries()[at].by);
}

std::string vehicle_phrases(const nlohmann::json& rows, const LogCallback& log) {
    // Null is reported as a table that was not found, while an empty array of rows gives an empty
    // string.
    if (rows.is_null()) throw no_such_element(registration_queries()[VEHICLE_TABLE].by);
    std::vector<std::string> phrases;
    for (const nlohmann::json& row : rows) {
        const auto type = text_value(row.at("heading"));
        if (!type) {
            throw no_such_element(wd::By::class_name("vehType"), " in a vehicle table row");
        }
        const nlohmann::json& cells = row.at("cells");
        auto cell = [&](std::size_t i) {
            if (i >= cells.size()) {
                throw std::runtime_error("vehicle row \"" + *type + "\" has " +
                                         std::to_string(cells.size()) + " count cells");
            }
            return cells[i].get<std::string>();
        };
        // One unreadable count drops the whole row, including counts already read, and the cells
        // after it are not looked at. For type "Truck", counts "1,200", "0" and "3" give "Truck:
        // Owned - 1200, Truck: Trip Leased - 3".
        auto owned = safe_int_conversion(cell(0), log);
        if (!owned) continue;
        auto term = safe_int_conversion(cell(1), log);
        if (!term) continue;
        auto trip = safe_int_conversion(cell(2), log);
        if (!trip) continue;
        if (*owned > 0) phrases.push_back(*type + ": Owned - " + std::to_string(*owned));
        if (*term > 0) phrases.push_back(*type + ": Term Leased - " + std::to_string(*term));
        if (*trip > 0) phrases.push_back(*type + ": Trip Leased - " + std::to_string(*trip));
    }
    return join(phrases, ", ");
}

}  // namespace

void read_registration_values(CarrierRecord& record, const nlohmann::json& values,
                              const OfficerLookup& officer_lookup, const LogCallback& log) {
    // operator[] on a const JSON array checks no bounds, so the size must be tested before the
    // indexed reads below.
    if (!values.is_array() || values.size() != registration_queries().size()) {
        throw std::runtime_error("the registration details are not one value per field");
    }
    // The officer lookup gets this raw name, the record the normalized one; a null or non-text
    // value throws here.
    const std::string raw_legal_name = values[LEGAL_NAME].get<std::string>();
    record["Legal Name"] = normalize_legal_name(raw_legal_name);
    record["Telephone"] = required_text(values, TELEPHONE);
    record["Email"] = required_text(values, EMAIL);
    // The address as a person reads it, on one line.
    if (const auto address = text_value(values[ADDRESS])) {
        const std::string line = collapse_white_space(*address);
        record["Address"] = line;
        record["State"] = state_code_from_address(line);
    } else {
        record["Address"] = "N/A";
        record["State"] = "N/A";
    }
    const std::string dot = required_text(values, US_DOT);
    record["U.S DOT"] = dot;
    // The officer is looked up before the rest is taken, so a carrier
    // skipped below has still been asked for.
    auto [full_name, first_name] =
        officer_lookup ? officer_lookup(dot, raw_legal_name) : OfficerNames{};
    // Without a lookup, both names are those of a default OfficerNames.
    record["Carrier Full Name"] = full_name;
    record["Carrier Name"] = first_name;
    // The names in COL2_FIELDS must stand in the same order as the values that start at
    // FIRST_COL2_FIELD.
    for (std::size_t i = 0; i < std::size(COL2_FIELDS); ++i) {
        record[COL2_FIELDS[i]] = required_text(values, FIRST_COL2_FIELD + i);
    }

    const std::string operation = required_text(values, OPERATION);
    auto classification = piece_after_x(operation);
    if (!classification) {
        throw std::runtime_error("the checked operation classification \"" + operation +
                                 "\" has no X mark");
    }
    record["Operation Classification"] = *classification;
    record["Cargo Info"] = vehicle_phrases(values[VEHICLE_TABLE], log);

    std::vector<std::string> cargo;
    // A null list runs no iterations and leaves the field empty; an item without an X becomes
    // "Unknown", where the operation above throws.
    for (const nlohmann::json& item : values[CARGO]) {
        cargo.push_back(piece_after_x(item.get<std::string>()).value_or("Unknown"));
    }
    record["Cargo Classifications"] = join(cargo, ", ");
}

std::optional<long long> safe_int_conversion(std::string_view text, const LogCallback& log) {
    std::string digits;
    for (char c : text) {
        if (c != ',') digits += c;
    }
    digits = trim(digits);
    // Text made only of commas and blanks counts as 0 too.
    if (digits.empty()) return 0;
    std::string_view number = digits;
    bool negative = false;
    // The sign is taken off by hand because from_chars rejects a leading plus. The digit check
    // below then refuses a second sign, as in "+-5", or a sign alone.
    if (number.front() == '+' || number.front() == '-') {
        negative = number.front() == '-';
        number.remove_prefix(1);
    }
    long long value = 0;
    bool all_digits = !number.empty();
    for (char c : number) all_digits = all_digits && c >= '0' && c <= '9';
    if (all_digits) {
        auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
        // Digits too large for a long long fail this test and go on to the log line.
        if (error == std::errc() && end == number.data() + number.size()) {
            return negative ? -value : value;
        }
    }
    if (log) log("Invalid integer value found in table. Skipping.");
    return std::nullopt;
}

}  // namespace quellvar
