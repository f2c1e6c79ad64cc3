/*
 * Checks how a carrier's fields are reached by name and how their text is cut to what a
 * spreadsheet cell holds. Lengths are counted in UTF-16 units on the text as the workbook writer
 * escapes it, and a small counter here recomputes them from that text. The longest test runs
 * fit_to_cells on one record per case, then exports all the records and reads them back, so the
 * count is also held against a real workbook.
 */
#include "site/carrier_record.hpp"

#include <optional>
#include <set>
#include <stdexcept>

#include <gtest/gtest.h>

#include "files/workbook_writer.hpp"
#include "site/cell_text.hpp"
#include "temp_dir.hpp"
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
        // Comparing addresses shows that the const lookup gives a reference to the stored value,
        // not a copy of it.
        EXPECT_EQ(&std::as_const(record)[name], &record.values[index]);
    }
    EXPECT_EQ(
        std::set<std::string_view>(CARRIER_FIELD_NAMES.begin(), CARRIER_FIELD_NAMES.end()).size(),
        CARRIER_FIELD_COUNT)
        << "names are unique";
}

TEST(CarrierRecord, UnknownFieldNameThrows) {
    CarrierRecord record;
    // Near misses: lookup is exact in case, punctuation and trailing blanks, so none of these
    // falls back to a similar column.
    for (std::string_view name : {"", "U.S. DOT", "state", "MC Number ", "Phone"}) {
        EXPECT_THROW(record[name], std::out_of_range) << name;
        EXPECT_THROW(std::as_const(record)[name], std::out_of_range) << name;
    }
}

// UTF-16 code units, as a spreadsheet counts a cell's length.
std::size_t utf16_units(const std::string& text) {
    std::size_t units = 0;
    for (unsigned char byte : text) {
        // Continuation bytes (10xxxxxx) add nothing, so a character counts once, at its lead byte.
        // A lead byte of 0xF0 or more starts a four-byte character, which UTF-16 writes as a
        // surrogate pair: F0 9F 9A 9A gives 2, E2 82 AC gives 1.
        if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
    }
    return units;
}

std::string repeated(const std::string& piece, std::size_t times) {
    std::string s;
    s.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) s += piece;
    return s;
}

// Built by length, since a string made from the literal "\0" alone would end at its first NUL and
// be empty.
const std::string NUL(1, '\0');

// What a value takes of a cell is what the writer hands over: the escapes it
// makes count seven each, and the characters libxlsxwriter escapes after
// counting (control characters) count one.
TEST(WrittenCellLength, CountsTheTextAsTheWriterHandsItOver) {
    struct Case {
        const char* what;
        std::string value;
        std::size_t units;
    };
    // In "_x0041_" the opening underscore becomes a seven-unit escape and the other six characters
    // stay, 13 in all. In "_x0041__x0042_" the first closing underscore counts one and the next
    // opens a second escape: 7 + 5 + 1 + 7 + 6 = 26.
    const std::vector<Case> cases = {
        {"nothing", "", 0},
        {"letters", "abc", 3},
        {"two- and three-byte letters", "\xC3\xA9\xE2\x82\xAC", 2},
        {"an astral character counts a pair", "\xF0\x9F\x9A\x9A", 2},
        {"text that reads as an escape", "_x0041_", 7 + 6},
        {"an escape before a control character", "_x0041\x01", 7 + 5 + 1},
        {"two escapes side by side", "_x0041__x0042_", 7 + 5 + 1 + 7 + 6},
        {"no closing underscore, no escape", "_x0041", 6},
        {"not hex, no escape", "_x004G_", 7},
        {"NUL", "a" + NUL + "b", 1 + 7 + 1},
        {"U+FFFE and U+FFFF", "\xEF\xBF\xBE\xEF\xBF\xBF", 14},
        {"U+FFFD is no noncharacter", "\xEF\xBF\xBD", 1},
        {"control characters, escaped by libxlsxwriter", "\x01\x1F", 2},
        {"a stray continuation byte", "a\x80", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(written_cell_length(c.value), c.units) << c.what;
        EXPECT_EQ(written_cell_length(c.value), utf16_units(workbook_cell_text(c.value)))
            << c.what << ": the count is that of the text written";
    }
}

TEST(FitToCells, CutsWhatIsWrittenToFitACellAtACharacterBoundary) {
    const std::string e_acute = "\xC3\xA9";        // 1 unit, 2 bytes
    const std::string euro = "\xE2\x82\xAC";       // 1 unit, 3 bytes
    const std::string truck = "\xF0\x9F\x9A\x9A";  // 2 units, 4 bytes
    // The units left for the value's own text once the mark is appended; only a value that has to
    // be cut gives up this space.
    const std::size_t room = CELL_TEXT_LIMIT - utf16_units(std::string(CUT_MARK));
    struct Case {
        const char* what;
        std::string value;
        bool cut;
        std::optional<std::string> kept = std::nullopt;  // when it is known to the byte
    };
    // After room - 3 letters, a seven-unit escape has three units left and must go whole, so the
    // kept text stops at the letters. "_x0041_" is written as 13 units: after CELL_TEXT_LIMIT - 13
    // letters it fills the cell exactly, and with one more letter the value is cut.
    const std::vector<Case> cases = {
        {"exactly a cell", std::string(CELL_TEXT_LIMIT, 'a'), false},
        {"a letter too long", std::string(CELL_TEXT_LIMIT + 1, 'a'), true, std::string(room, 'a')},
        {"two-byte letters that fit", repeated(e_acute, CELL_TEXT_LIMIT), false},
        {"three-byte letters too long", repeated(euro, CELL_TEXT_LIMIT + 1), true},
        {"a pair that would straddle the end", std::string(room - 1, 'a') + repeated(truck, 10),
         true, std::string(room - 1, 'a')},
        {"an escape that would straddle the end",
         std::string(room - 3, 'a') + NUL + std::string(10, 'b'), true, std::string(room - 3, 'a')},
        {"a noncharacter that would straddle the end",
         std::string(room - 3, 'a') + repeated("\xEF\xBF\xBF", 10), true,
         std::string(room - 3, 'a')},
        {"an escaped underscore that would straddle the end",
         std::string(room - 3, 'a') + repeated("_x0041_", 10), true, std::string(room - 3, 'a')},
        {"escape-like text that fits once escaped",
         std::string(CELL_TEXT_LIMIT - 13, 'a') + "_x0041_", false},
        {"escape-like text past the cell once escaped",
         std::string(CELL_TEXT_LIMIT - 12, 'a') + "_x0041_", true},
        // Each piece is seven letters and thirteen units once written.
        {"escape-like text before control characters, a cell's worth of letters",
         repeated("_x0041\x01", CELL_TEXT_LIMIT / 7), true},
        {"a cell of NUL", std::string(CELL_TEXT_LIMIT, '\0'), true},
        {"a cell of U+FFFE", repeated("\xEF\xBF\xBE", CELL_TEXT_LIMIT), true},
        {"astral characters a cell's worth of characters", repeated(truck, CELL_TEXT_LIMIT), true},
    };
    std::vector<CarrierRecord> rows;
    for (const auto& c : cases) {
        CarrierRecord record;
        record["Address"] = c.value;
        record["Email"] = "a@b.example";
        const auto cut = fit_to_cells(record);
        // A reference into the record, so it must not be used once the record is moved into rows
        // below.
        const std::string& after = *record["Address"];
        EXPECT_LE(utf16_units(workbook_cell_text(after)), CELL_TEXT_LIMIT) << c.what;
        EXPECT_EQ(written_cell_length(after), utf16_units(workbook_cell_text(after))) << c.what;
        EXPECT_EQ(record["Email"], "a@b.example") << c.what;
        if (c.cut) {
            EXPECT_EQ(cut, std::vector<std::string_view>{"Address"}) << c.what;
            EXPECT_TRUE(after.ends_with(CUT_MARK)) << c.what;
            const std::string kept = after.substr(0, after.size() - CUT_MARK.size());
            EXPECT_TRUE(c.value.starts_with(kept)) << c.what;
            if (c.kept) {
                EXPECT_EQ(kept, *c.kept) << c.what;
            }
            // The cut text plus the next piece of the original would pass the limit, so no longer
            // prefix could have been kept. Values with an underscore are left out of this check.
            if (c.value.find('_') == std::string::npos) {
                EXPECT_GT(written_cell_length(after) + written_piece(c.value, kept.size()).units,
                          CELL_TEXT_LIMIT)
                    << c.what << ": cut no more than needed";
            }
        } else {
            EXPECT_TRUE(cut.empty()) << c.what;
            EXPECT_EQ(after, c.value) << c.what;
        }
        rows.push_back(std::move(record));
    }
    // What fits by this count, the workbook takes whole, and gives back as it is.
    testing::TempDir dir;
    EXPECT_EQ(export_to_watermarked_xlsx(rows, dir / "fit.xlsx", WorkbookOptions{}),
              std::vector<CutCell>{});
    const auto book = testing::read_xlsx(dir / "fit.xlsx");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Rows keep the order of the cases, so case i sits at row 4 + i; column 11 is the Address
        // field.
        const auto cell = book.cells.find(testing::cell_ref(static_cast<int>(4 + i), 11));
        ASSERT_NE(cell, book.cells.end()) << cases[i].what;
        EXPECT_EQ(cell->second.text, rows[i]["Address"]) << cases[i].what;
    }
}

}  // namespace
}  // namespace quellvar
