// The workbook a user's spreadsheet program opens, kept as a file: what the
// writer makes from a fixed handful of records is compared, part by part of
// the zip, with tests/core/fixtures/carriers.xlsx. The other workbook tests
// check what a reader finds in a cell; this one sees a change to any byte of
// any part (a style, a column width, the order of elements, an attribute
// the readers ignore), so that none reaches users unnoticed.
//
// Only the parts are compared, not the zip around them: how a part is
// compressed depends on the zlib a build links, and no reader sees it.
//
// A failure names the part and shows where it first differs. A change to
// the workbook made on purpose is kept by writing the file afresh:
//
//     QUELLVAR_WRITE_KEPT_WORKBOOK=1 build/tests/core_tests \
//         --gtest_filter='KeptWorkbook.*'
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files/workbook_writer.hpp"
#include "service_addresses.hpp"
#include "temp_dir.hpp"
#include "test_paths.hpp"
#include "xlsx_reader.hpp"

namespace quellvar {
namespace {

namespace fs = std::filesystem;

constexpr std::time_t kCreated = 1709618828;  // 2024-03-05T06:07:08Z
// The banner carries the social-media page the build was configured with;
// the kept workbook has the default.
constexpr const char* kKeptSocialUrl = "https://www.linkedin.com/company/quellvar";

fs::path fixtures() { return fs::path(testing::source_dir()) / "tests" / "core" / "fixtures"; }

// A few carriers that between them take each road of the writer: a full
// record, absent and empty values, text XML must escape, a control
// character, an underscore escape's look-alike, a line break, letters and
// a picture character outside ASCII, and a record with its MC number alone.
std::vector<CarrierRecord> kept_records() {
    CarrierRecord full;
    const std::vector<std::pair<const char*, const char*>> values = {
        {"MC Number", "MC 0123456"},
        {"USDOT Status", "ACTIVE"},
        {"MCS-150 Form Date", "01/15/2024"},
        {"State", "TX"},
        {"Operating Authority Status", "AUTHORIZED FOR Property"},
        {"Entity Type", "CARRIER"},
        {"Legal Name", "Acme Freight LLC"},
        {"Carrier Full Name", "John Smith"},
        {"Carrier Name", "John"},
        {"Telephone", "(214) 555-0134"},
        {"Email", "dispatch@acmefreight.com"},
        {"Address", "1234 MAIN ST\nDALLAS, TX 75201"},
        {"U.S DOT", "2000001"},
        {"Vehicle Miles Traveled", "125,000"},
        {"VMT Year", "2023"},
        {"Power Units", "5"},
        {"DUNS Number", "--"},
        {"Drivers", "6"},
        {"Carrier Operation", "Interstate"},
        {"Passenger", "No"},
        {"HM", "No"},
        {"HHG", "No"},
        {"New Entrant", "No"},
        {"Operation Classification", "Authorized For Hire"},
        {"Cargo Classifications", "General Freight, Household Goods"},
        {"Cargo Info", "3 Straight Trucks, 2 Truck Tractors"},
    };
    for (const auto& [field, value] : values) full[field] = value;

    CarrierRecord odd;
    odd["MC Number"] = "MC 0000042";
    odd["Legal Name"] = "O'Brien & Sons <Freight> \"Express\"";
    odd["Carrier Full Name"] = "Jürgen Weiß";
    odd["Address"] = "5 Straße\tWEST\r\nMÜNCHEN 🚚";
    odd["Email"] = "";
    odd["Cargo Info"] = "bell\x07 and _x0041_ as typed";

    CarrierRecord bare;
    bare["MC Number"] = "MC 9999999";

    return {full, odd, bare};
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Where two parts first differ, with some of each around it.
std::string first_difference(const std::string& kept, const std::string& made) {
    std::size_t at = 0;
    while (at < kept.size() && at < made.size() && kept[at] == made[at]) ++at;
    const std::size_t from = at < 40 ? 0 : at - 40;
    return "first difference at byte " + std::to_string(at) + "\n  kept: ..." +
           kept.substr(from, 120) + "\n  made: ..." + made.substr(from, 120);
}

TEST(KeptWorkbook, TheWriterMakesTheKeptWorkbookPartForPart) {
    if (std::string(addresses::SOCIAL_URL) != kKeptSocialUrl) {
        GTEST_SKIP() << "this build's social-media page is " << addresses::SOCIAL_URL
                     << "; the kept workbook's banner has " << kKeptSocialUrl;
    }
    testing::TempDir dir;
    const fs::path made_path = dir / "carriers.xlsx";
    export_to_watermarked_xlsx(kept_records(), made_path,
                               WorkbookOptions{fixtures() / "workbook_background.png", kCreated});

    const fs::path kept_path = fixtures() / "carriers.xlsx";
    const char* rewrite = std::getenv("QUELLVAR_WRITE_KEPT_WORKBOOK");
    if (rewrite && std::string(rewrite) == "1") {
        fs::copy_file(made_path, kept_path, fs::copy_options::overwrite_existing);
        std::cout << "Wrote the kept workbook " << kept_path << "\n";
    }

    ASSERT_TRUE(fs::exists(kept_path)) << kept_path;
    const std::map<std::string, std::string> kept = testing::read_zip_parts(kept_path);
    const std::map<std::string, std::string> made = testing::read_zip_parts(made_path);

    std::vector<std::string> kept_names;
    std::vector<std::string> made_names;
    for (const auto& part : kept) kept_names.push_back(part.first);
    for (const auto& part : made) made_names.push_back(part.first);
    ASSERT_EQ(made_names, kept_names);

    for (const auto& [name, bytes] : kept) {
        const std::string& ours = made.at(name);
        EXPECT_TRUE(ours == bytes) << name << ": " << first_difference(bytes, ours);
    }
}

// The kept file is a workbook of those records, not of something else that
// happens to be stable: a few of its cells as a reader finds them.
TEST(KeptWorkbook, TheKeptWorkbookHoldsTheRecords) {
    const testing::XlsxWorkbook book = testing::read_xlsx(fixtures() / "carriers.xlsx");
    const std::vector<CarrierRecord> records = kept_records();
    for (std::size_t r = 0; r < records.size(); ++r) {
        for (std::size_t f = 0; f < CARRIER_FIELD_COUNT; ++f) {
            const std::optional<std::string>& value = records[r].values[f];
            const std::string ref =
                testing::cell_ref(static_cast<int>(FIRST_RECORD_ROW + r), static_cast<int>(f));
            auto cell = book.cells.find(ref);
            if (!value || value->empty()) {
                EXPECT_EQ(cell, book.cells.end()) << ref;
                continue;
            }
            ASSERT_NE(cell, book.cells.end()) << ref;
            EXPECT_EQ(cell->second.text, *value) << ref;
        }
    }
    EXPECT_EQ(read_file(fixtures() / "workbook_background.png"),
              book.parts.at("xl/media/image1.png"));
}

}  // namespace
}  // namespace quellvar
