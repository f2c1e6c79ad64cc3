#include "files/csv_writer.hpp"

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#endif

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "csv_reader.hpp"
#include "platform/process.hpp"
#include "sample_carrier.hpp"
#include "temp_dir.hpp"
#include "xlsx_reader.hpp"

namespace quellvar {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::TempDir;
using testing::unguarded;

using testing::carrier;

std::string headings_row() {
    std::string row;
    for (std::string_view name : CARRIER_FIELD_NAMES) {
        if (!row.empty()) row += ',';
        row += name;
    }
    return row + "\r\n";
}

// Quoted only where RFC 4180 needs it, and guarded where a spreadsheet
// would see a formula; a line break stays as it is, inside the quotes.
TEST(CsvField, IsQuotedAndGuardedOnlyWhereItMustBe) {
    const std::pair<std::string, std::string> cases[] = {
        {"Acme Freight LLC", "Acme Freight LLC"},
        {"", ""},
        {"Dallas, TX", "\"Dallas, TX\""},
        {"Joe \"Big\" Smith", "\"Joe \"\"Big\"\" Smith\""},
        {"line one\nline two", "\"line one\nline two\""},
        {"line one\r\nline two", "\"line one\r\nline two\""},
        {"=1+1", "'=1+1"},
        {"+1 214", "'+1 214"},
        {"-", "'-"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\t=1", "'\t=1"},
        {"\r=1", "\"'\r=1\""},
        {"'quoted'", "''quoted'"},
        {"=HYPERLINK(\"a\",\"b\")", "\"'=HYPERLINK(\"\"a\"\",\"\"b\"\")\""},
        {"a=1, b", "\"a=1, b\""},
        {"bad \xff byte", "bad \xEF\xBF\xBD byte"},
    };
    for (const auto& [value, field] : cases) EXPECT_EQ(csv_field(value), field) << value;
}

TEST(CsvPath, SitsBesideItsWorkbook) {
    EXPECT_EQ(csv_path_for("/out/leads.xlsx"), fs::path("/out/leads.csv"));
    EXPECT_EQ(csv_path_for("/out/Leads.XLSX"), fs::path("/out/Leads.csv"));
    EXPECT_EQ(csv_path_for("/out/leads (recovered 2).xlsx"),
              fs::path("/out/leads (recovered 2).csv"));
    EXPECT_EQ(csv_path_for("/out/leads.csv.xlsx"), fs::path("/out/leads.csv.csv"));
}

class CsvWriterTest : public ::testing::Test {
  protected:
    TempDir dir;
    fs::path out = dir / "carriers.csv";
};

// The byte-order mark once, the headings, CR LF at every row's end.
TEST_F(CsvWriterTest, StartsWithOneByteOrderMarkAndTheWorkbooksHeadings) {
    export_to_csv({}, out);
    EXPECT_EQ(dir.read("carriers.csv"), "\xEF\xBB\xBF" + headings_row());
    export_to_csv({carrier(1), carrier(2)}, out);
    const std::string bytes = dir.read("carriers.csv");
    EXPECT_TRUE(bytes.starts_with("\xEF\xBB\xBF" + headings_row()));
    EXPECT_TRUE(bytes.ends_with(",\"3 Straight Trucks, 2 Truck Tractors\"\r\n")) << bytes;
    EXPECT_EQ(bytes.find("\xEF\xBB\xBF", 1), std::string::npos);
}

#ifndef _WIN32
// Debian's Python and LibreOffice run on POSIX systems alone.

// Text from a web page that a CSV must carry through unharmed: quoting,
// line breaks, what a spreadsheet takes for a formula, a byte-order mark of
// its own.
struct Hostile {
    const char* name;
    std::string value;
};
const std::vector<Hostile>& hostile_values() {
    static const std::vector<Hostile> values = {
        {"a double quote", "Joe's \"Big Rig\" Trucking"},
        {"a comma", "Dallas, TX"},
        {"a line break", "1234 MAIN ST\nDALLAS, TX 75201"},
        {"a formula", "=1+1"},
        {"a formula that opens a link", "=HYPERLINK(\"http://evil.example/\",\"Click\")"},
        {"a leading plus", "+1 (214) 555-0134"},
        {"a leading minus", "-2+3"},
        {"a leading at sign", "@SUM(A1:A9)"},
        {"a leading single quote", "'quoted'"},
        {"a byte-order mark at the start",
         "\xEF\xBB\xBF"
         "Acme Freight"},
        {"a byte-order mark inside", "Acme\xEF\xBB\xBF Freight"},
        {"a quote only", "\""},
        {"letters of other scripts", "Zo\u00eb \u65e5\u672c\u8a9e"},
        {"blanks around it", "  Acme  "},
    };
    return values;
}

// One record for each hostile value, in its legal name and in the last
// field of the row, where it meets the row's end; and one without a state.
std::vector<CarrierRecord> hostile_records() {
    std::vector<CarrierRecord> records;
    for (const Hostile& hostile : hostile_values()) {
        CarrierRecord record = carrier(static_cast<int>(records.size()) + 1);
        record["Legal Name"] = hostile.value;
        record["Cargo Info"] = hostile.value;
        records.push_back(record);
    }
    CarrierRecord stateless = carrier(99);
    stateless["State"].reset();
    records.push_back(stateless);
    return records;
}

std::size_t entries_in(const fs::path& dir) {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// What Python's csv module reads is the records' text, field for field,
// once the one quote that guards a field is taken away.
TEST_F(CsvWriterTest, HostileFieldsReadBackByPythonAsTheSameText) {
    const std::vector<CarrierRecord> records = hostile_records();
    export_to_csv(records, out);
    const auto rows = testing::read_csv_with_python(out);
    ASSERT_EQ(rows.size(), records.size() + 1);
    ASSERT_EQ(rows[0].size(), CARRIER_FIELD_COUNT);
    for (std::size_t f = 0; f < CARRIER_FIELD_COUNT; ++f)
        EXPECT_EQ(rows[0][f], CARRIER_FIELD_NAMES[f]);
    for (std::size_t r = 0; r < records.size(); ++r) {
        SCOPED_TRACE(r < hostile_values().size() ? hostile_values()[r].name : "no state");
        ASSERT_EQ(rows[r + 1].size(), CARRIER_FIELD_COUNT);
        for (std::size_t f = 0; f < CARRIER_FIELD_COUNT; ++f) {
            EXPECT_EQ(unguarded(rows[r + 1][f]), records[r].values[f].value_or(""))
                << CARRIER_FIELD_NAMES[f];
        }
    }
}

// LibreOffice, told the file is UTF-8 as a user picks it in its import
// dialog, and evaluating formulas (its default), reads every hostile field
// as text: no formula, and the same text once the guard is taken away.
TEST_F(CsvWriterTest, HostileFieldsReachLibreOfficeAsTextAndNeverAsAFormula) {
    const auto soffice = platform::find_on_path("soffice");
    ASSERT_TRUE(soffice) << "no soffice: run scripts/install-deps.sh";
    const std::vector<CarrierRecord> records = hostile_records();
    export_to_csv(records, out);
    // Without the guard the same import makes a formula of "=1+1": the
    // guard is what keeps it text.
    dir.write("unguarded.csv",
              "\xEF\xBB\xBF"
              "Legal Name\r\n=1+1\r\n");

    const std::string profile = "file://" + (dir / "libreoffice-profile").string();
    for (const char* name : {"carriers.csv", "unguarded.csv"}) {
        const std::string command = "'" + soffice->string() + "' -env:UserInstallation=" + profile +
                                    " --headless --infilter=CSV:44,34,76,1 --convert-to xlsx "
                                    "--outdir '" +
                                    (dir / "converted").string() + "' '" + (dir / name).string() +
                                    "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    const auto control = testing::read_xlsx(dir / "converted" / "unguarded.xlsx");
    EXPECT_TRUE(control.cells.at("A2").has_formula);

    const auto book = testing::read_xlsx(dir / "converted" / "carriers.xlsx");
    for (std::size_t f = 0; f < CARRIER_FIELD_COUNT; ++f)
        EXPECT_EQ(book.cells.at(testing::cell_ref(0, static_cast<int>(f))).text,
                  std::string(CARRIER_FIELD_NAMES[f]));
    const std::size_t legal_name = carrier_field_index("Legal Name");
    const std::size_t cargo_info = carrier_field_index("Cargo Info");
    for (std::size_t r = 0; r < hostile_values().size(); ++r) {
        SCOPED_TRACE(hostile_values()[r].name);
        for (std::size_t f : {legal_name, cargo_info}) {
            const auto& cell =
                book.cells.at(testing::cell_ref(static_cast<int>(r) + 1, static_cast<int>(f)));
            EXPECT_FALSE(cell.has_formula);
            EXPECT_EQ(cell.type, "s");
            EXPECT_EQ(unguarded(cell.text.value_or("")), hostile_values()[r].value);
        }
    }
    // An absent state is an empty field, which leaves its cell empty.
    const int stateless = static_cast<int>(records.size());
    EXPECT_EQ(book.cells.count(testing::cell_ref(stateless, carrier_field_index("State"))), 0u);
}

// A write that stops part way (a full disk; here a file-size limit, which
// holds for root too) leaves the earlier CSV whole and nothing beside it;
// one that gets through replaces the earlier file whole.
TEST_F(CsvWriterTest, AWriteThatFailsKeepsTheEarlierFileAndOneThatWorksReplacesIt) {
    std::vector<CarrierRecord> many;
    for (int n = 1; n <= 2000; ++n) many.push_back(carrier(n));
    export_to_csv(many, out);
    export_to_csv({carrier(1), carrier(2)}, out);
    const std::string earlier = dir.read("carriers.csv");
    EXPECT_EQ(testing::read_csv_with_python(out).size(), 3u);

    auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    ::getrlimit(RLIMIT_FSIZE, &previous);
    rlimit small = previous;
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string message;
    try {
        export_to_csv(many, out);
    } catch (const CsvError& e) {
        message = e.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previous_handler);
    EXPECT_THAT(message, HasSubstr("Cannot write the CSV file \"" + out.string() + "\": "));
    EXPECT_THAT(message, HasSubstr("File too large"));
    EXPECT_EQ(dir.read("carriers.csv"), earlier);
    EXPECT_EQ(entries_in(dir.path()), 1u) << "the file written beside it went";

    // A folder at its place is no CSV to replace.
    fs::create_directory(dir / "folder.csv");
    try {
        export_to_csv({carrier(1)}, dir / "folder.csv");
        ADD_FAILURE() << "a folder was taken for a CSV";
    } catch (const CsvError& e) {
        EXPECT_THAT(e.what(), HasSubstr("the path is a folder"));
    }
}
#endif

}  // namespace
}  // namespace quellvar
