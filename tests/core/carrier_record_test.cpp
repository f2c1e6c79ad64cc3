#include "carrier_record.hpp"

#include <set>
#include <stdexcept>

#include <gtest/gtest.h>

#include "temp_dir.hpp"
#include "workbook_writer.hpp"
#include "xlsx_reader.hpp"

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

// UTF-16 code units, as a spreadsheet counts a cell's length.
std::size_t utf16_units(const std::string& text) {
    std::size_t units = 0;
    for (unsigned char byte : text) {
        if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
    }
    return units;
}

TEST(FitToCells, CutsOnlyWhatACellCannotHoldAtACharacterBoundary) {
    const std::string e_acute = "\xC3\xA9";        // 1 unit, 2 bytes
    const std::string euro = "\xE2\x82\xAC";       // 1 unit, 3 bytes
    const std::string truck = "\xF0\x9F\x9A\x9A";  // 2 units, 4 bytes
    struct Case {
        const char* what;
        std::string value;
        bool cut;
    };
    const std::vector<Case> cases = {
        {"exactly a cell", std::string(CELL_TEXT_LIMIT, 'a'), false},
        {"a letter too long", std::string(CELL_TEXT_LIMIT + 1, 'a'), true},
        {"two-byte letters that fit",
         [&] {
             std::string s;
             for (std::size_t i = 0; i < CELL_TEXT_LIMIT; ++i) s += e_acute;
             return s;
         }(),
         false},
        {"three-byte letters too long",
         [&] {
             std::string s;
             for (std::size_t i = 0; i <= CELL_TEXT_LIMIT; ++i) s += euro;
             return s;
         }(),
         true},
        {"a pair that would straddle the end",
         [&] {
             std::string s(CELL_TEXT_LIMIT - 8, 'a');  // the pair lands on the cut
             for (int i = 0; i < 10; ++i) s += truck;
             return s;
         }(),
         true},
    };
    testing::TempDir dir;
    for (const auto& c : cases) {
        CarrierRecord record;
        record["Address"] = c.value;
        record["Email"] = "a@b.example";
        const auto cut = fit_to_cells(record);
        const std::string& after = *record["Address"];
        EXPECT_LE(utf16_units(after), CELL_TEXT_LIMIT) << c.what;
        EXPECT_EQ(record["Email"], "a@b.example") << c.what;
        if (c.cut) {
            EXPECT_EQ(cut, std::vector<std::string_view>{"Address"}) << c.what;
            EXPECT_TRUE(after.ends_with(CUT_MARK)) << c.what;
            const std::string kept = after.substr(0, after.size() - CUT_MARK.size());
            EXPECT_TRUE(c.value.starts_with(kept)) << c.what;
            if (c.value.find('_') == std::string::npos) {
                EXPECT_GT(utf16_units(after), CELL_TEXT_LIMIT - 2)
                    << c.what << ": cut no more than needed";
            }
        } else {
            EXPECT_TRUE(cut.empty()) << c.what;
            EXPECT_EQ(after, c.value) << c.what;
        }
        // What fits by this count, the workbook takes, and gives back as it is.
        export_to_watermarked_xlsx({record}, dir / "fit.xlsx", WorkbookOptions{});
        const auto book = testing::read_xlsx(dir / "fit.xlsx");
        const auto cell = book.cells.find(testing::cell_ref(4, 11));
        ASSERT_NE(cell, book.cells.end()) << c.what;
        EXPECT_EQ(cell->second.text, after) << c.what;
    }
}

}  // namespace
}  // namespace quellvar
