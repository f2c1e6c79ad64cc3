/*
 * Exports carrier records to real .xlsx files in a temporary folder and reads them back, checking
 * the sheet's XML, its cell texts, the package parts and the saved file itself. Most tests go
 * through the WorkbookTest fixture, whose write and write_and_read share one target path, so a
 * second call in a test also exercises replacing an earlier workbook. A fixed creation time lets
 * whole files be compared byte for byte. The failure tests save a good workbook first, then make a
 * save fail and check that the earlier bytes, the folder's entries and, on POSIX, the open files
 * are as before. The last test watches the libxlsxwriter version that the writer's clean-up
 * depends on.
 */
#include "files/workbook_writer.hpp"

#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <csignal>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include "sample_carrier.hpp"
#include "service_addresses.hpp"
#include "settings/app_paths.hpp"
#include "temp_dir.hpp"
#include "test_paths.hpp"
#include "xlsx_reader.hpp"

namespace quellvar {
namespace {

namespace fs = std::filesystem;
using testing::cell_ref;
using ::testing::HasSubstr;
using testing::read_xlsx;
using testing::TempDir;
using testing::XlsxWorkbook;

// Passed to each write of the fixture, so equal records give equal bytes; the value also turns up
// as text in the check of docProps/core.xml.
constexpr std::time_t kCreated = 1709618828;  // 2024-03-05T06:07:08Z

using testing::carrier;

// Numbers start at 1, and a count of 0 gives an empty list. Tests call this again to rebuild what
// they wrote, so they rely on carrier(n) giving the same record for the same n.
std::vector<CarrierRecord> carriers(int count) {
    std::vector<CarrierRecord> rows;
    for (int n = 1; n <= count; ++n) rows.push_back(carrier(n));
    return rows;
}

// Counts direct entries only, without going into subfolders. The folder must exist, since
// directory_iterator throws otherwise.
std::size_t entries_in(const fs::path& dir) {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

#ifdef _WIN32
// Windows has no list of a process's open files to count: nothing is counted.
std::size_t open_descriptors() { return 0; }
#else
// The listing itself holds a descriptor open while it runs and so counts itself. That happens in
// every reading alike, so compare two counts rather than rely on one.
std::size_t open_descriptors() { return entries_in("/proc/self/fd"); }
#endif

// Each test gets a new folder. The order of the members matters: dir is built first because the
// two paths are made from it, and it is destroyed last.
class WorkbookTest : public ::testing::Test {
  protected:
    TempDir dir;
    fs::path watermark = dir / "watermark.png";
    fs::path out = dir / "carriers.xlsx";

    void SetUp() override {
        // Works on a copy, because some tests delete the picture or overwrite it with junk, which
        // must not reach the source tree.
        fs::copy_file(fs::path(testing::source_dir()) / "assets" / "watermark.png", watermark);
    }

    // Drops the list of cut cells that the export returns; the test that needs that list calls the
    // export directly.
    void write(const std::vector<CarrierRecord>& rows, const fs::path& target) {
        export_to_watermarked_xlsx(rows, target, WorkbookOptions{watermark, kCreated});
    }
    // Writes to the shared path, so a second call in the same test replaces the workbook of the
    // first.
    XlsxWorkbook write_and_read(const std::vector<CarrierRecord>& rows) {
        write(rows, out);
        return read_xlsx(out);
    }
};

// --- Layout ---------------------------------------------------------------

TEST_F(WorkbookTest, BannerHeaderAndRowsStandWhereTheyBelong) {
    const XlsxWorkbook book = write_and_read(carriers(3));

    std::vector<std::string> sheet_names;
    for (auto s : book.workbook.child("workbook").child("sheets").children("sheet")) {
        sheet_names.push_back(s.attribute("name").value());
    }
    EXPECT_EQ(sheet_names, std::vector<std::string>{"FMCSA Carriers"});

    std::vector<std::string> merges;
    for (auto m : book.sheet.child("worksheet").child("mergeCells").children("mergeCell")) {
        merges.push_back(m.attribute("ref").value());
    }
    // One merge only: rows 1 and 2 across columns A to J, ten columns, which is where the bound of
    // 10 in the loop below comes from.
    EXPECT_EQ(merges, std::vector<std::string>{"A1:J2"});

    // Rows 1-2 banner, 3 empty, 4 header, 5-7 records.
    EXPECT_EQ(book.row_numbers, (std::vector<int>{1, 2, 4, 5, 6, 7}));
    EXPECT_EQ(book.cells.at("A1").text, banner_text());
    EXPECT_EQ(banner_text(),
              std::string("Made by Quellvar - Go see what's new -> ") + addresses::SOCIAL_URL);
    const int banner_style = book.cells.at("A1").style.value();
    // A merged range still stores a cell for each position it covers. All 20 must carry the
    // banner's style, but the text belongs to A1 alone.
    for (int row = 0; row < 2; ++row) {
        for (int col = 0; col < 10; ++col) {
            const std::string ref = cell_ref(row, col);
            ASSERT_TRUE(book.cells.count(ref)) << ref;
            EXPECT_EQ(book.cells.at(ref).style, banner_style) << ref;
            if (ref != "A1") {
                EXPECT_FALSE(book.cells.at(ref).text) << ref;
            }
        }
    }
    // K is the eleventh column, the first one past the merge, so the banner's format must not
    // spill into it.
    EXPECT_FALSE(book.cells.count("K1"));

    const int header_style = book.cells.at("A4").style.value();
    EXPECT_NE(header_style, banner_style);
    // cell_ref counts rows and columns from zero: cell_ref(3, 0) is A4 and cell_ref(3, 25) is Z4.
    for (int col = 0; col < 26; ++col) {
        const auto& cell = book.cells.at(cell_ref(3, col));
        EXPECT_EQ(cell.text, std::string(CARRIER_FIELD_NAMES[col]));
        EXPECT_EQ(cell.style, header_style);
    }
    EXPECT_FALSE(book.cells.count("AA4"));

    const std::vector<CarrierRecord> expected = carriers(3);
    // Record r stands in spreadsheet row 5 + r, that is zero-based row 4 + r, so the three records
    // fill rows 5 to 7.
    for (int r = 0; r < 3; ++r) {
        for (int col = 0; col < 26; ++col) {
            const auto& cell = book.cells.at(cell_ref(4 + r, col));
            EXPECT_EQ(cell.text, expected[r].values[col]) << cell_ref(4 + r, col);
            EXPECT_FALSE(cell.style) << "data cells carry no format";
        }
    }
    EXPECT_FALSE(book.cells.count("AA5"));
    // The declared extent has to cover banner and records together: 26 columns reach Z, and the
    // third record is in row 7.
    EXPECT_STREQ(book.sheet.child("worksheet").child("dimension").attribute("ref").value(),
                 "A1:Z7");

    // Nothing beyond what the layout asks for.
    auto sheet = book.sheet.child("worksheet");
    for (const char* absent : {"hyperlinks", "autoFilter", "sheetProtection", "drawing"}) {
        EXPECT_FALSE(sheet.child(absent)) << absent;
    }
    EXPECT_FALSE(sheet.child("sheetViews").child("sheetView").child("pane")) << "no frozen panes";
    for (auto row : sheet.child("sheetData").children("row")) {
        EXPECT_FALSE(row.attribute("ht")) << "no row heights";
    }
    EXPECT_FALSE(book.has_part("xl/worksheets/sheet2.xml"));
}

TEST_F(WorkbookTest, TwoFormatsExactlyAsBranded) {
    const XlsxWorkbook book = write_and_read(carriers(1));
    auto cell_xfs = book.styles.child("styleSheet").child("cellXfs");
    EXPECT_EQ(std::distance(cell_xfs.children("xf").begin(), cell_xfs.children("xf").end()), 3)
        << "the default format and the two of the workbook";

    struct Expected {
        const char* cell;
        const char* fill;
        const char* font_size;  // nullptr: the workbook's default
        bool wrap;
        bool thin_border;
    };
    const Expected cases[] = {
        {"A1", "FF111322", "12", true, false},
        {"A4", "FF0090A0", nullptr, false, true},
    };
    // The first font in the styles part is the workbook's default. The header sets no size of its
    // own, so it is compared with this one instead of a number written here.
    const std::string default_size = book.styles.child("styleSheet")
                                         .child("fonts")
                                         .child("font")
                                         .child("sz")
                                         .attribute("val")
                                         .value();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cell);
        const int style = book.cells.at(c.cell).style.value();
        auto font = book.font_of(style);
        EXPECT_TRUE(font.child("b"));
        EXPECT_STREQ(font.child("color").attribute("rgb").value(), "FFFFFFFF");
        EXPECT_EQ(font.child("sz").attribute("val").value(),
                  std::string(c.font_size ? c.font_size : default_size.c_str()));

        auto pattern = book.fill_of(style).child("patternFill");
        EXPECT_STREQ(pattern.attribute("patternType").value(), "solid");
        EXPECT_STREQ(pattern.child("fgColor").attribute("rgb").value(), c.fill);

        auto alignment = book.cell_format(style).child("alignment");
        EXPECT_STREQ(alignment.attribute("horizontal").value(), "center");
        EXPECT_STREQ(alignment.attribute("vertical").value(), "center");
        // A missing wrapText attribute reads as false, so the header passes whether the attribute
        // is left out or written as 0.
        EXPECT_EQ(alignment.attribute("wrapText").as_bool(), c.wrap);

        auto border = book.border_of(style);
        for (const char* side : {"left", "right", "top", "bottom"}) {
            // A side without a border has no style attribute, which reads as an empty string; that
            // is what the banner expects.
            EXPECT_EQ(std::string(border.child(side).attribute("style").value()),
                      c.thin_border ? "thin" : "")
                << side;
            // No colour of its own: none, or the automatic colour.
            auto colour = border.child(side).child("color");
            EXPECT_TRUE(!colour || colour.attribute("auto").as_bool() ||
                        colour.attribute("indexed").as_int() == 64)
                << side;
        }
    }
}

TEST_F(WorkbookTest, ColumnWidthsOnlyWithRecords) {
    const XlsxWorkbook book = write_and_read(carriers(1));
    // Widths as a spreadsheet program stores 18, 35, 20, 25, 50 and 20
    // characters of the default font.
    std::vector<std::tuple<int, int, std::string>> cols;
    // Neighbouring columns of equal width are stored as one range, counted from 1: {1, 6} is A to
    // F. A stored width adds 5 pixels of padding to digits 7 pixels wide and is cut to 256ths: 18
    // gives (18 * 7 + 5) / 7 = 18.714, stored as 18.7109375.
    for (auto col : book.sheet.child("worksheet").child("cols").children("col")) {
        EXPECT_TRUE(col.attribute("customWidth").as_bool());
        cols.emplace_back(col.attribute("min").as_int(), col.attribute("max").as_int(),
                          col.attribute("width").value());
    }
    EXPECT_EQ(cols, (std::vector<std::tuple<int, int, std::string>>{
                        {1, 6, "18.7109375"},
                        {7, 7, "35.7109375"},
                        {8, 9, "20.7109375"},
                        {10, 11, "25.7109375"},
                        {12, 12, "50.7109375"},
                        {13, 26, "20.7109375"},
                    }));

    // Written over the first workbook: without records there must be no cols element at all, not
    // even one with default widths.
    const XlsxWorkbook empty = write_and_read({});
    EXPECT_FALSE(empty.sheet.child("worksheet").child("cols"));
}

TEST_F(WorkbookTest, EmptyListGivesBannerAndBackgroundOnly) {
    const XlsxWorkbook book = write_and_read({});
    EXPECT_EQ(book.row_numbers, (std::vector<int>{1, 2}));
    // The 20 cells are the banner's two rows of ten; the header row is left out too when there are
    // no records.
    EXPECT_EQ(book.cells.size(), 20u);
    EXPECT_EQ(book.cells.at("A1").text, banner_text());
    EXPECT_TRUE(book.sheet.child("worksheet").child("picture"));
}

// --- Values ----------------------------------------------------------------

TEST_F(WorkbookTest, EveryValueIsStoredAsItsExactText) {
    // Texts that a spreadsheet likes to turn into formulas, links, numbers, booleans or dates,
    // followed by awkward whitespace, control characters and non-ASCII text. Value i goes into
    // field i of a single record. The text with a NUL is built with its length, 3 + 1 + 6 = 10,
    // because a plain literal would end at the NUL.
    const std::vector<std::string> values = {
        "=1+1",
        "http://x.y",
        "www.example.com",
        "dispatch@acme.com",
        "00123",
        "1.5E3",
        "-42",
        "TRUE",
        "2024-01-15",
        "01/15/2024",
        "+1 214 555 0134",
        "'quoted",
        " padded  ",
        "line one\nline two",
        "windows\r\nbreak",
        "tab\there",
        "bell\x07 and escape\x1B",
        "_x0041_ and _x005F_ stay as typed",
        "<b>&amp;</b> \"q\"",
        "\xC3\x9Cn\xC3\xAF"
        "c\xC3\xB8"
        "d\xC3\xA9 \xF0\x9F\x9A\x9A \xE6\x9D\xB1\xE4\xBA\xAC",
        std::string("nul\0inside", 10),
        std::string(MAX_CELL_CHARACTERS, 'x'),
        // 32,767 characters in twice as many bytes: within the limit.
        [] {
            std::string s;
            for (std::size_t i = 0; i < MAX_CELL_CHARACTERS; ++i) s += "\xC3\xA9";
            return s;
        }(),
    };
    // The loop below indexes the record's fields by position, so a list longer than the record
    // would write past its end. Check this when adding values.
    ASSERT_LE(values.size(), CARRIER_FIELD_COUNT);
    CarrierRecord tricky = carrier(1);
    for (std::size_t i = 0; i < values.size(); ++i) tricky.values[i] = values[i];

    const XlsxWorkbook book = write_and_read({tricky});
    for (std::size_t i = 0; i < values.size(); ++i) {
        const auto& cell = book.cells.at(cell_ref(4, static_cast<int>(i)));
        EXPECT_EQ(cell.text, values[i]) << "value " << i;
        // Both ways of storing a string are accepted, inline or through the shared table. What
        // matters is that no value became a number, a boolean or a formula.
        EXPECT_TRUE(cell.type == "inlineStr" || cell.type == "s") << cell.type;
        EXPECT_FALSE(cell.has_formula);
    }
    EXPECT_FALSE(book.sheet.child("worksheet").child("hyperlinks"));
}

// The writer escapes a few things itself before libxlsxwriter sees a value;
// every other value must come out exactly as worksheet_write_string alone
// writes it.
TEST_F(WorkbookTest, RowsMatchLibxlsxwriterByteForByte) {
    std::vector<std::string> values = {
        "plain",
        "&<>\"'",
        " lead",
        "trail ",
        "\tlead",
        "trail\t",
        "\nlead",
        "trail\n",
        "\rlead",
        "trail\r",
        "\vlead",
        "trail\f",
        " ",
        "\n",
        "a_b_x",
        "_x12_",
        "x\x7F",
        "\xC3\xA9t\xC3\xA9 \xF0\x9F\x9A\x9A",
        std::string(MAX_CELL_CHARACTERS, '&'),
    };
    // Adds the control characters 0x01 to 0x1F, each between two letters. NUL is left out because
    // the reference below passes c_str(), which would end the text there.
    for (char c = 1; c < 0x20; ++c) values.push_back(std::string("a") + c + "b");

    std::vector<CarrierRecord> rows;
    for (std::size_t i = 0; i < values.size(); ++i) {
        CarrierRecord r = carrier(static_cast<int>(i));
        // Moves the value under test one field further with each record, wrapping at the last
        // field. The absent and the empty value sit 7 and 9 fields on, so they never land on the
        // tested one and leave gaps at changing places.
        r.values[i % CARRIER_FIELD_COUNT] = values[i];
        r.values[(i + 7) % CARRIER_FIELD_COUNT] = std::nullopt;
        r.values[(i + 9) % CARRIER_FIELD_COUNT] = "";
        rows.push_back(r);
    }
    rows.push_back(CarrierRecord{});  // no values: no row at all
    write(rows, out);

    const fs::path reference = dir / "reference.xlsx";
    lxw_workbook_options options{};
    // In constant-memory mode the library writes strings inline in the sheet instead of as indexes
    // into a shared table, so the text itself can be compared in the sheet's XML. Cells must then
    // be written row by row, as the loops do.
    options.constant_memory = LXW_TRUE;
    lxw_workbook* book = workbook_new_opt(reference.string().c_str(), &options);
    lxw_worksheet* sheet = workbook_add_worksheet(book, "S");
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t c = 0; c < CARRIER_FIELD_COUNT; ++c) {
            const auto& v = rows[r].values[c];
            // Skips absent and empty values just as the writer does; writing them here would add
            // cells that its output does not have.
            if (v && !v->empty()) {
                ASSERT_EQ(worksheet_write_string(sheet, static_cast<lxw_row_t>(4 + r),
                                                 static_cast<lxw_col_t>(c), v->c_str(), nullptr),
                          LXW_NO_ERROR);
            }
        }
    }
    ASSERT_EQ(workbook_close(book), LXW_NO_ERROR);

    // Compares from row 5 to the end of the sheet data only, since the reference workbook has
    // neither banner nor header. A sheet without row 5 makes substr throw instead of passing as an
    // empty match.
    auto data_rows = [](const fs::path& path) {
        const std::string xml = testing::read_zip_parts(path).at("xl/worksheets/sheet1.xml");
        const auto begin = xml.find("<row r=\"5\"");
        return xml.substr(begin, xml.find("</sheetData>") - begin);
    };
    const std::string ours = data_rows(out);
    EXPECT_EQ(ours, data_rows(reference));
    // Guards against two outputs that match but both stop early: 19 listed values and 31 control
    // characters make 50 records, so the last row with values is 54.
    EXPECT_THAT(ours, HasSubstr("<row r=\"" + std::to_string(4 + values.size()) + "\">"));
}

// Characters XML 1.0 forbids, and text that looks like the "_xHHHH_" escape
// that stands for them, read back as the page gave them, in the tests' reader
// and in openpyxl, whose XML parser refuses a file that holds such a
// character as it is.
TEST_F(WorkbookTest, TextXmlCannotHoldReadsBackExactlyInTwoReaders) {
    // U+FFFE and U+FFFF as UTF-8. Both encode normally but are not allowed in an XML 1.0 document.
    const std::string fffe = "\xEF\xBF\xBE";
    const std::string ffff = "\xEF\xBF\xBF";
    // Beside plain forbidden characters, these hold escapes that overlap by sharing an underscore,
    // and texts where an escape added by the writer would complete one the user typed. "_x0041"
    // followed by U+FFFF is such a case: once the character becomes "_xFFFF_", its first
    // underscore closes "_x0041_", which a reader would turn into "A".
    const std::vector<std::string> values = {
        "before " + ffff + " after",
        fffe + "leading and trailing" + ffff,
        ffff + ffff + fffe,
        "_xFFFF_ typed, and the character " + ffff,
        "_x0041_ and _x005F_ and _x00e9_",
        "_x0041_x0042_",
        "__x0041__",
        // An escape the writer or the library makes right after text that
        // looks like the start of one.
        "_x0041" + ffff,
        "_x0041" + fffe + "_",
        "_x0041\x01",
        std::string("_x0041\0", 7),
        "_x0041\r\n",
        std::string("nul\0", 4) + ffff,
        // Near the forbidden characters but allowed: written as they are.
        "\xEF\xBF\xBD replacement, \xEF\xBB\xBF byte order mark, \xEF\xBF\xBC",
        "_X0041_ _x41_ _x00G1_ _x0041",
        "&<>_x0026_",
    };
    ASSERT_LE(values.size(), CARRIER_FIELD_COUNT);
    CarrierRecord tricky = carrier(1);
    for (std::size_t i = 0; i < values.size(); ++i) tricky.values[i] = values[i];
    // The ordinary record goes first, so the tricky one is in row 6, zero-based 5, and row 5 shows
    // that its neighbour is unharmed.
    write({carrier(2), tricky}, out);

    const XlsxWorkbook book = read_xlsx(out);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::string ref = cell_ref(5, static_cast<int>(i));
        EXPECT_EQ(book.cells.at(ref).text, values[i]) << ref;
    }
#ifndef _WIN32
    // openpyxl runs in Debian's Python, which a Windows build cannot start.
    const std::map<std::string, std::string> second = testing::read_cells_with_openpyxl(out);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::string ref = cell_ref(5, static_cast<int>(i));
        // Stops the test if openpyxl did not report the cell, because at() on a missing key would
        // throw without naming it.
        ASSERT_TRUE(second.count(ref)) << ref;
        EXPECT_EQ(second.at(ref), values[i]) << ref;
    }
    EXPECT_EQ(second.at("A1"), banner_text());
    EXPECT_EQ(second.at("G5"), carrier(2)["Legal Name"]);
#endif

    const std::string sheet_xml = book.parts.at("xl/worksheets/sheet1.xml");
    // Looks at the raw XML as well, because a lenient reader could accept the forbidden bytes and
    // return the right text all the same.
    EXPECT_EQ(sheet_xml.find(ffff), std::string::npos);
    EXPECT_EQ(sheet_xml.find(fffe), std::string::npos);
    EXPECT_THAT(sheet_xml, HasSubstr("<t>before _xFFFF_ after</t>"));
    // In "_x0041_x0042_" both underscores that start an escape are replaced by "_x005F_",
    // including the one in the middle that also ends the first. Decoding from left to right then
    // gives back the typed text.
    EXPECT_THAT(sheet_xml, HasSubstr("<t>_x005F_x0041_x005F_x0042_</t>"));
}

// The changed record is the second, so its cells are in row 6. The other cells of that row, and
// column D in the rows above and below, show that a gap shifts nothing.
TEST_F(WorkbookTest, AbsentOrEmptyValueLeavesNoCell) {
    std::vector<CarrierRecord> rows = carriers(3);
    rows[1]["State"] = std::nullopt;
    rows[1]["Carrier Full Name"] = "";
    rows[1]["Carrier Name"] = "";
    const XlsxWorkbook book = write_and_read(rows);
    for (const char* ref : {"D6", "H6", "I6"}) EXPECT_FALSE(book.cells.count(ref)) << ref;
    for (const char* ref : {"C6", "E6", "G6", "J6", "D5", "D7"}) {
        EXPECT_TRUE(book.cells.count(ref)) << ref;
    }
}

// --- Background picture ----------------------------------------------------

TEST_F(WorkbookTest, BackgroundPictureOnlyWhenTheFileExists) {
    // Read before the loop, which deletes the file for the later cases.
    const std::string picture = dir.read("watermark.png");
    struct Case {
        int records;
        bool with_file;
    };
    // The cases with the picture have to come first, since the file is removed and not put back.
    // Removing it again in the last case is harmless: fs::remove returns false for a missing file.
    for (const Case c : {Case{0, true}, Case{2, true}, Case{0, false}, Case{2, false}}) {
        SCOPED_TRACE(std::to_string(c.records) + (c.with_file ? " with" : " without"));
        if (!c.with_file) fs::remove(watermark);
        const XlsxWorkbook book = write_and_read(carriers(c.records));

        std::vector<std::string> media;
        for (const auto& [name, bytes] : book.parts) {
            if (name.starts_with("xl/media/")) media.push_back(name);
        }
        auto element = book.sheet.child("worksheet").child("picture");
        if (!c.with_file) {
            EXPECT_TRUE(media.empty());
            EXPECT_FALSE(element);
            continue;
        }
        ASSERT_EQ(media, std::vector<std::string>{"xl/media/image1.png"});
        EXPECT_EQ(book.parts.at("xl/media/image1.png"), picture);
        const std::string rels = book.parts.at("xl/worksheets/_rels/sheet1.xml.rels");
        // The sheet's picture element names no file, only a relationship id. The checks below
        // follow that id to the entry that points at the image part.
        const std::string id = element.attribute("r:id").value();
        EXPECT_THAT(rels, HasSubstr("Id=\"" + id + "\""));
        EXPECT_THAT(rels, HasSubstr("relationships/image\" Target=\"../media/image1.png\""));
    }
}

TEST_F(WorkbookTest, DefaultPictureComesFromTheProgramsAssets) {
    // Calls the export directly with the options made from the assets folder. The fixture's copy,
    // taken from the same asset, serves as the expected bytes.
    export_to_watermarked_xlsx(carriers(1), out, watermark_in(assets_dir()));
    const XlsxWorkbook book = read_xlsx(out);
    ASSERT_TRUE(book.has_part("xl/media/image1.png"));
    EXPECT_EQ(book.parts.at("xl/media/image1.png"), dir.read("watermark.png"));
}

// --- Saving ----------------------------------------------------------------

TEST_F(WorkbookTest, ExistingFileIsReplacedWhole) {
    // Five records fill rows 5 to 9 and two fill rows 5 and 6, so anything in row 7 would be left
    // over from the first save.
    write(carriers(5), out);
    const XlsxWorkbook book = write_and_read(carriers(2));
    EXPECT_EQ(book.row_numbers, (std::vector<int>{1, 2, 4, 5, 6}));
    EXPECT_FALSE(book.cells.count("A7"));

    // The earlier file need not be a workbook: a save replaces whatever stands at the path without
    // having to understand it.
    dir.write("carriers.xlsx", "not a workbook at all");
    EXPECT_EQ(write_and_read(carriers(2)).row_numbers, (std::vector<int>{1, 2, 4, 5, 6}));
    EXPECT_EQ(entries_in(dir.path()), 2u) << "the workbook and the picture, no temporary files";
}

TEST_F(WorkbookTest, FixedCreationTimeGivesIdenticalBytes) {
    write(carriers(4), out);
    const std::string first = dir.read("carriers.xlsx");
    // Two saves made in quick succession could match even if they held the current time, so the
    // check on core.xml looks for the fixed time itself.
    write(carriers(4), out);
    EXPECT_EQ(dir.read("carriers.xlsx"), first);
    EXPECT_THAT(read_xlsx(out).parts.at("docProps/core.xml"),
                HasSubstr(">2024-03-05T06:07:08Z</dcterms:created>"));
}

#ifndef _WIN32
// POSIX permission bits and the umask; Windows has a read-only mark alone.
TEST_F(WorkbookTest, SavedFileHasTheUsualPermissions) {
    // The expected mode depends on the umask, so it is pinned: 0666 without the bits of 022 is
    // 0644. The umask belongs to the whole process and is put back before the check.
    const mode_t mask = ::umask(022);
    write(carriers(1), out);
    ::umask(mask);
    EXPECT_EQ(fs::status(out).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);
}
#endif

TEST_F(WorkbookTest, AReplacedWorkbookKeepsItsPermissions) {
    write(carriers(1), out);
    // Mode 0440 differs from what a new file gets, so finding it after the second save shows that
    // it was carried over. It also means a save must succeed over a file marked read-only.
    const auto read_only = fs::perms::owner_read | fs::perms::group_read;
    fs::permissions(out, read_only);
    write(carriers(2), out);
#ifdef _WIN32
    // Windows keeps one read-only mark for everyone.
    EXPECT_EQ(fs::status(out).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
#else
    EXPECT_EQ(fs::status(out).permissions() & fs::perms::all, read_only);
#endif
    EXPECT_EQ(read_xlsx(out).row_numbers, (std::vector<int>{1, 2, 4, 5, 6}));
}

// A value longer than a cell holds never costs the records their workbook:
// the cell holds what fits, ending with the mark, and the writer tells which
// cells it cut.
TEST_F(WorkbookTest, ValuesPastACellAreCutToFitAndTold) {
    // Repeats whole pieces, which std::string's own fill constructor can do for single characters
    // only.
    auto repeated = [](const std::string& piece, std::size_t times) {
        std::string s;
        for (std::size_t i = 0; i < times; ++i) s += piece;
        return s;
    };
    const std::size_t cargo = carrier_field_index("Cargo Info");
    const std::size_t address = carrier_field_index("Address");
    const std::size_t legal_name = carrier_field_index("Legal Name");
    // The limit is 32,767 units. The first value has 16,384 characters of two units, 32,768 in
    // all, one too many; so has the first address. An underscore that must be escaped grows from 1
    // unit to 7, so "_x0041_" counts 13: 32,754 letters plus 13 fit exactly, while 32,760 plus 13
    // make 32,773.
    std::vector<CarrierRecord> rows = carriers(3);
    // 16,384 characters that count twice each.
    rows[0].values[cargo] = repeated("\xF0\x9F\x9A\x9A", MAX_CELL_CHARACTERS / 2 + 1);
    rows[1].values[address] = std::string(MAX_CELL_CHARACTERS + 1, 'a');
    // Exactly a cell once escaped: kept whole.
    rows[1].values[legal_name] = std::string(MAX_CELL_CHARACTERS - 13, 'a') + "_x0041_";
    // Six units past a cell once escaped.
    rows[2].values[address] = std::string(MAX_CELL_CHARACTERS - 7, 'a') + "_x0041_";
    // A cell's worth of letters, nearly twice a cell once escaped.
    rows[2].values[legal_name] = repeated("_x0041\x01", MAX_CELL_CHARACTERS / 7);

    const std::vector<CutCell> cut =
        export_to_watermarked_xlsx(rows, out, WorkbookOptions{watermark, kCreated});
    // The cells are listed record by record, with Legal Name before Address in the last one. The
    // Legal Name of record 1 fills its cell exactly and must not appear.
    EXPECT_EQ(cut, (std::vector<CutCell>{{0, cargo}, {1, address}, {2, legal_name}, {2, address}}));

    const XlsxWorkbook book = read_xlsx(out);
    for (const CutCell& cell : cut) {
        const auto& text =
            book.cells.at(cell_ref(static_cast<int>(4 + cell.record), static_cast<int>(cell.field)))
                .text.value_or("");
        const std::string& value = *rows[cell.record].values[cell.field];
        ASSERT_TRUE(text.ends_with(CUT_MARK)) << cell.record << "/" << cell.field;
        // Without the mark, the text must be an untouched beginning of the value, so a cut may
        // neither split a character nor leave part of an escape behind.
        EXPECT_TRUE(value.starts_with(text.substr(0, text.size() - CUT_MARK.size())));
        std::size_t units = 0;
        for (unsigned char byte : text) {
            // Counts UTF-16 units from UTF-8 bytes. Continuation bytes (10xxxxxx) are skipped; a
            // lead byte from 0xF0 up starts a four-byte character, which takes a surrogate pair
            // and so counts 2, and any other counts 1.
            if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
        }
        EXPECT_LE(units, MAX_CELL_CHARACTERS) << cell.record << "/" << cell.field;
        // The text read back has its escapes undone, so it can be well below the limit although
        // the stored cell was full. Half the limit is a floor that the heavily escaped value meets
        // too.
        EXPECT_GT(units, MAX_CELL_CHARACTERS / 2) << "cut no more than needed";
    }
    EXPECT_EQ(book.cells.at(cell_ref(5, static_cast<int>(legal_name))).text,
              rows[1].values[legal_name]);
    // The first field of record 1, whose address was cut, is still there: a cut affects its own
    // cell and not the rest of the row.
    EXPECT_EQ(book.cells.at(cell_ref(5, 0)).text, "MC 0000002");
    EXPECT_EQ(book.row_numbers, (std::vector<int>{1, 2, 4, 5, 6, 7}));
}

// One way for a save to fail. target runs once the earlier workbook is saved, and may add or spoil
// files before it returns the path to write to. With message_parts empty, only the common start of
// the message is checked.
struct FailureCase {
    const char* name;
    std::function<fs::path(const TempDir&)> target;  // prepares the folder
    std::function<std::vector<CarrierRecord>()> rows;
    std::vector<std::string> message_parts;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FailureCase. Without it, failures would print the struct as raw bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

// Joins the fixture's folder, paths and write helper with the table's parameter, so each case
// starts in a new folder.
class WorkbookFailureTest : public WorkbookTest,
                            public ::testing::WithParamInterface<FailureCase> {};

TEST_P(WorkbookFailureTest, FailsReadablyAndLeavesNothingBehind) {
    const FailureCase& c = GetParam();
    write(carriers(2), out);
    const std::string earlier = dir.read("carriers.xlsx");
    // Must run before the counts are taken: some cases create a file or folder here, which would
    // otherwise look like something the failed save left behind.
    const fs::path target = c.target(dir);
    const std::size_t descriptors = open_descriptors();
    const std::size_t entries = entries_in(dir.path());

    std::string message;
    try {
        write(c.rows(), target);
        ADD_FAILURE() << "no error";
    } catch (const WorkbookError& e) {
        // If nothing is thrown, message stays empty and the checks below fail as well. An
        // exception of another type is not caught here and fails the test.
        message = e.what();
    }
    EXPECT_THAT(message, HasSubstr("Cannot write the workbook \"" + target.string() + "\": "));
    for (const auto& part : c.message_parts) EXPECT_THAT(message, HasSubstr(part));
    // Matters most where the target is carriers.xlsx itself, as in the case with the unreadable
    // picture: the failed save must not have touched the file it was to replace.
    EXPECT_EQ(dir.read("carriers.xlsx"), earlier);
    EXPECT_EQ(entries_in(dir.path()), entries) << "no temporary file is left";
    // A descriptor left open on an error road shows up here as a higher count. On Windows both
    // counts are 0, so the check has no force there.
    EXPECT_EQ(open_descriptors(), descriptors);
}

// The system's own words for a path whose folder is missing, and for one
// that goes through a file.
#ifdef _WIN32
constexpr const char* NO_FOLDER = "Path not found";
constexpr const char* NOT_A_FOLDER = "Path not found";
#else
constexpr const char* NO_FOLDER = "No such file or directory";
constexpr const char* NOT_A_FOLDER = "Not a directory";
#endif

// A folder that takes no new file.
fs::path unwritable_folder(const TempDir& d) {
#ifdef _WIN32
    // Wine shows the Linux root as drive Z:, and /proc takes no new files.
    (void)d;
    return fs::path("Z:\\proc");
#else
    // Root writes through permission bits; /proc takes no new files from
    // anyone.
    if (::geteuid() == 0) return fs::path("/proc");
    fs::create_directory(d / "locked");
    // Read and execute without write: the folder can be listed and entered, but no entry can be
    // created in it.
    fs::permissions(d / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    return d / "locked";
#endif
}

// The last argument makes each case's name part of its test name, so names must be unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, WorkbookFailureTest,
    ::testing::Values(FailureCase{"folder_gone",
                                  [](const TempDir& d) { return d / "gone" / "x.xlsx"; },
                                  [] { return carriers(2); },
                                  {NO_FOLDER}},
                      FailureCase{"path_is_a_folder",
                                  [](const TempDir& d) {
                                      // A folder already has the target's name, so the parent is
                                      // fine and the path itself is what must be refused.
                                      fs::create_directory(d / "folder.xlsx");
                                      return d / "folder.xlsx";
                                  },
                                  [] { return carriers(2); },
                                  {"the path is a folder"}},
                      FailureCase{"parent_is_a_file",
                                  [](const TempDir& d) {
                                      d.write("file", "x");
                                      return d / "file" / "x.xlsx";
                                  },
                                  [] { return carriers(2); },
                                  {NOT_A_FOLDER}},
                      FailureCase{"unwritable_folder",
                                  [](const TempDir& d) { return unwritable_folder(d) / "x.xlsx"; },
                                  [] { return carriers(2); },
                                  {}},
                      FailureCase{"background_picture_unreadable",
                                  [](const TempDir& d) {
                                      // Spoils the fixture's copy after the earlier workbook was
                                      // saved with the good picture. The file exists, so this is
                                      // an error and not the case where a missing picture is
                                      // simply left out.
                                      d.write("watermark.png", "not a picture");
                                      return d / "carriers.xlsx";
                                  },
                                  [] { return carriers(2); },
                                  {"cannot use the background picture"}}),
    [](const auto& info) { return std::string(info.param.name); });

#ifndef _WIN32
// File-size limits (setrlimit) exist on POSIX systems alone.

// A save that stops part way, wherever that is (a full disk, here a file-size
// limit that holds for root too), keeps the earlier workbook whole; a save
// that gets through writes the complete workbook.
TEST_F(WorkbookTest, SaveStoppedAnywhereKeepsTheEarlierFile) {
    const std::vector<CarrierRecord> rows = carriers(1500);
    write(rows, out);
    const std::string complete = dir.read("carriers.xlsx");
    // The size limit applies to each file by itself. The sheet passes through a temporary file
    // uncompressed, so its own size marks other stopping points than the size of the finished,
    // compressed workbook.
    const auto sheet_size = testing::read_zip_parts(out).at("xl/worksheets/sheet1.xml").size();

    write(carriers(2), out);
    const std::string earlier = dir.read("carriers.xlsx");

    // The limits run from almost nothing to one byte short of the finished file and exactly its
    // size. The set drops duplicates and tries them in rising order.
    std::set<rlim_t> limits = {
        512,           4096, 65536, complete.size() / 2, complete.size() - 1, complete.size(),
        sheet_size / 2};
    // Around the end of the sheet's data, where only its closing part would
    // be lost.
    for (rlim_t back = 0; back <= 2048; back += 64) limits.insert(sheet_size - back);

    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error code, which the writer can report.
    auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    ::getrlimit(RLIMIT_FSIZE, &previous);
    int failures = 0;
    for (rlim_t limit : limits) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        rlimit small = previous;
        // Lowers the soft limit only. The hard limit stays as it was, so the old value can be
        // restored without special rights.
        small.rlim_cur = limit;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        bool failed = false;
        try {
            write(rows, out);
        } catch (const WorkbookError& e) {
            failed = true;
            ++failures;
        }
        ::setrlimit(RLIMIT_FSIZE, &previous);

        // The limit is already back to normal here, so the checks, their output and the rewrite
        // below are not cut short by it.
        if (failed) {
            EXPECT_EQ(dir.read("carriers.xlsx"), earlier);
        } else {
            EXPECT_EQ(dir.read("carriers.xlsx"), complete);
            // Puts the two-record workbook back for the next limit. Its bytes equal earlier again
            // because the creation time is fixed.
            write(carriers(2), out);
        }
        EXPECT_EQ(entries_in(dir.path()), 2u);
    }
    std::signal(SIGXFSZ, previous_handler);
    // Makes sure that some limit really stopped a save; if none did, the loop would have shown
    // nothing about failures.
    EXPECT_GT(failures, 0);
}

TEST_F(WorkbookTest, FileSizeLimitMessageNamesTheCause) {
    write(carriers(2), out);
    auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    ::getrlimit(RLIMIT_FSIZE, &previous);
    rlimit small = previous;
    // Too small for a save of 2000 records, so the write has to stop with the system's error,
    // whose words must reach the message.
    small.rlim_cur = 100000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string message;
    try {
        write(carriers(2000), out);
    } catch (const WorkbookError& e) {
        message = e.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &previous);
    // Comes after the limit is lifted: with the default action back while the small limit still
    // held, a large write would end the test program.
    std::signal(SIGXFSZ, previous_handler);
    EXPECT_THAT(message, HasSubstr("File too large"));
}
#endif

#ifndef _WIN32
// (Open files are counted in /proc/self/fd, which Windows does not have.)

// libxlsxwriter 1.1.4 leaves the temporary file of a constant-memory sheet
// open when a workbook is freed without being closed, and the writer closes
// it on its error roads (FailsReadablyAndLeavesNothingBehind counts the open
// files). That fix reaches into the library's sheet, so it holds for this
// version only: when the library changes, this fails, to have the fix checked
// again and the version below brought up to date.
TEST(LibxlsxwriterTest, StillTheVersionWhoseLeftOpenFileTheWriterCloses) {
    // The library packs its version into a number, 1.1.4 being 114. The check is for equality, so
    // a newer and an older library both fail it.
    EXPECT_EQ(LXW_VERSION_ID, 114)
        << "libxlsxwriter is " << LXW_VERSION << ": check whether lxw_workbook_free() still "
        << "leaves the sheet's temporary file open, and update the writer's fix";

    auto descriptors = [] {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
            names.insert(entry.path().filename().string());
        }
        return names;
    };
    // Taken before the workbook exists, so files the test program already holds open are not
    // blamed on the library.
    const std::set<std::string> before = descriptors();
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    TempDir dir;
    lxw_workbook* book = workbook_new_opt((dir / "freed.xlsx").c_str(), &options);
    // Adding a sheet in constant-memory mode opens its temporary file, so no cell has to be
    // written to get the open file.
    ASSERT_NE(workbook_add_worksheet(book, "S"), nullptr);
    // Freed without workbook_close, the road the writer takes when a save fails; closing would go
    // through the normal saving path instead.
    lxw_workbook_free(book);

    std::vector<std::string> left_open;
    for (const auto& name : descriptors()) {
        if (!before.count(name)) left_open.push_back(name);
    }
    for (const auto& name : left_open) ::close(std::stoi(name));
    EXPECT_EQ(left_open.size(), 1u) << "the library no longer leaves the file open: drop the fix";
}
#endif

}  // namespace
}  // namespace quellvar
