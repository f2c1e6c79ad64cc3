#include "carrier_record.hpp"

#include <set>
#include <stdexcept>

#include <gtest/gtest.h>

namespace quellvar {
namespace {

TEST(CarrierRecord, FieldsByNameAreTheColumnsInOrder) {
    const std::vector<std::pair<std::string_view, std::size_t>> cases = {
        {"MC Number", 0}, {"State", 3},        {"Legal Name", 6},  {"Address", 11},
        {"U.S DOT", 12},  {"New Entrant", 22}, {"Cargo Info", 25},
    };
    CarrierRecord record;
    for (const auto& [name, index] : cases) {
        EXPECT_EQ(carrier_field_index(name), index) << name;
        record[name] = std::string(name);
        EXPECT_EQ(record.values[index], std::string(name));
        EXPECT_EQ(&std::as_const(record)[name], &record.values[index]);
    }
    EXPECT_EQ(
        std::set<std::string_view>(CARRIER_FIELD_NAMES.begin(), CARRIER_FIELD_NAMES.end()).size(),
        CARRIER_FIELD_COUNT)
        << "names are unique";
}

TEST(CarrierRecord, UnknownFieldNameThrows) {
    CarrierRecord record;
    for (std::string_view name : {"", "U.S. DOT", "state", "MC Number ", "Phone"}) {
        EXPECT_THROW(record[name], std::out_of_range) << name;
        EXPECT_THROW(std::as_const(record)[name], std::out_of_range) << name;
    }
}

}  // namespace
}  // namespace quellvar
