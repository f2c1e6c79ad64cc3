/*
 * Feeds check_run_inputs the four strings a user types and looks at the variant it returns: an
 * error text, or a RunInputs with parsed numbers and trimmed names. Most of the tests walk a table
 * of cases against a temporary folder, covering the order of the checks, the limits on numbers and
 * name lengths, and what counts as a blank. They also hold the check to leaving the folder as it
 * found it, whether the inputs are accepted or refused.
 */
#include "settings/run_inputs.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "platform/files.hpp"
#include "read_only_folder.hpp"
#include "temp_dir.hpp"

namespace quellvar {
namespace {

TEST(CheckRunInputs, RefusesWithTheFirstFailingCheck) {
    testing::TempDir dir;
    const std::string folder = dir.path().string();
    const std::string mc_error = "Error: Starting MC Number must be numeric";
    const std::string count_error = "Error: Count must be numeric";
    const std::string folder_error =
        "Error: Please select a valid directory via the folder picker icon";
    struct Case {
        // Rows are filled by position: the four inputs in the order check_run_inputs takes them,
        // then the exact message expected.
        std::string start, count, folder, file, error;
    };
    // The limits are tried one step past the edge. Start 18446744073709551615 with count 2 would
    // need a number after the largest 64-bit one, while start 0 with count 18446744073709551615
    // ends just inside the range and so falls to the sheet limit instead. The row with "x" as its
    // count shows that a start that is too large is reported before a bad count.
    const std::vector<Case> cases = {
        {"", "", "", "", mc_error},  // all four wrong: only the first
        {" 5", "1", folder, "f", mc_error},
        {"5 ", "1", folder, "f", mc_error},
        {"+5", "1", folder, "f", mc_error},
        {"-5", "1", folder, "f", mc_error},
        {"1.5", "1", folder, "f", mc_error},
        {"1e6", "1", folder, "f", mc_error},
        {"\xD9\xA5", "1", folder, "f", mc_error},      // Arabic-Indic five
        {"\xC2\xB2", "1", folder, "f", mc_error},      // superscript two
        {"\xEF\xBC\x95", "1", folder, "f", mc_error},  // full-width five
        {"5", "", folder, "f", count_error},
        {"5", "1 0", folder, "f", count_error},
        {"5", "-1", folder, "f", count_error},
        {"18446744073709551616", "1", folder, "f",
         "Error: Starting MC Number is too large (at most 18446744073709551615)"},
        {"99999999999999999999999", "x", folder, "f",
         "Error: Starting MC Number is too large (at most 18446744073709551615)"},
        {"5", "18446744073709551616", folder, "f",
         "Error: Count is too large (at most 18446744073709551615)"},
        {"18446744073709551615", "2", folder, "f",
         "Error: The range runs past the largest MC number (18446744073709551615)"},
        {"1", "1048573", folder, "f",
         "Error: A workbook sheet holds at most 1048572 carriers; walk at most that many MC "
         "numbers at once"},
        {"0", "18446744073709551615", folder, "f",
         "Error: A workbook sheet holds at most 1048572 carriers; walk at most that many MC "
         "numbers at once"},
        {"5", "1", "", "f", folder_error},
        {"5", "1", "   ", "f", folder_error},
        {"5", "1", folder + "/missing", "f", folder_error},
        {"5", "1", folder, "", "Error: Filename is required"},
        {"5", "1", folder, " \t ", "Error: Filename is required"},
        {"5", "1", folder, "leads/june", "Error: The file name must not contain / or \\"},
        {"5", "1", folder, "..\\leads", "Error: The file name must not contain / or \\"},
        {"5", "1", folder, "in the way",
         "Error: A folder named in the way.xlsx is in the way of the workbook"},
    };
    // Must exist before the loop: the last row's name gains .xlsx and then meets this folder where
    // its workbook would go.
    std::filesystem::create_directory(dir / "in the way.xlsx");
    for (const auto& c : cases) {
        auto result = check_run_inputs(c.start, c.count, c.folder, c.file);
        // A fatal assertion, since std::get on the other alternative would throw and end the whole
        // table instead of naming the row.
        ASSERT_TRUE(std::holds_alternative<std::string>(result))
            << "[" << c.start << "] [" << c.count << "] [" << c.folder << "] [" << c.file << "]";
        EXPECT_EQ(std::get<std::string>(result), c.error)
            << "[" << c.start << "] [" << c.count << "]";
    }
}

// A run keeps files beside its workbook under longer names than the
// workbook's; a name that leaves one of them too long for the file system is
// refused before the run makes anything. Linux counts a name in bytes.
TEST(CheckRunInputs, RefusesANameThatLeavesARunsFilesTooLongANameAtTheLimitPasses) {
    testing::TempDir dir;
    const std::string folder = dir.path().string();
    // Asked of the folder, not written as a constant, because the limit belongs to the file system
    // that holds the temporary folder.
    const std::size_t limit = platform::longest_file_name(folder);
    // The longest: the rollback file of an earlier run's journal, kept aside.
    const std::string longest_suffix = " (previous 10001).xlsx.journal-journal";
    // With a limit of 255 bytes, the 38 bytes of the suffix leave 217 for the name. The refusal
    // adds the 5 bytes of .xlsx and so speaks of 222.
    const std::size_t room = limit - longest_suffix.size();  // for the name before .xlsx
    const std::string refusal = "Error: The file name is too long: it may have at most " +
                                std::to_string(room + 5) +
                                " bytes with .xlsx, to leave room for the files a run keeps "
                                "beside the workbook";
    auto e_acutes = [](std::size_t count) {
        std::string s;
        // Two bytes in UTF-8 for one letter, which tells a limit counted in bytes from one counted
        // in letters.
        for (std::size_t i = 0; i < count; ++i) s += "\xC3\xA9";
        return s;
    };
    struct Case {
        const char* what;
        std::string filename;
        bool accepted;
    };
    // With room for 217 bytes, 108 two-byte letters and one n fill it exactly, while 109 such
    // letters take 218 bytes and are refused. The last row's name makes a workbook name of exactly
    // the folder's limit, which leaves nothing for the longer names beside it.
    const std::vector<Case> cases = {
        {"at the limit", std::string(room, 'n'), true},
        {"at the limit, typed with .xlsx", std::string(room, 'n') + ".xlsx", true},
        {"at the limit, typed with .XLSX", std::string(room, 'n') + ".XLSX", true},
        {"a byte over", std::string(room + 1, 'n'), false},
        {"a byte over, typed with .xlsx", std::string(room + 1, 'n') + ".xlsx", false},
        {"two-byte letters at the limit", e_acutes(room / 2) + std::string(room % 2, 'n'), true},
        {"two-byte letters, fewer letters than the limit but more bytes", e_acutes(room / 2 + 1),
         false},
        {"a workbook name the folder takes, but not its run's files", std::string(limit - 5, 'n'),
         false},
    };
    for (const auto& c : cases) {
        auto result = check_run_inputs("5", "1", folder, c.filename);
        if (c.accepted) {
            // The message reads the string alternative, which is sound because it is evaluated
            // only when the assertion has failed.
            ASSERT_TRUE(std::holds_alternative<RunInputs>(result))
                << c.what << ": " << std::get<std::string>(result);
            // The longest file the run may keep is one the folder takes.
            const std::string stem = std::get<RunInputs>(result).filename.substr(0, room);
            // Cutting to room bytes drops any typed .xlsx or .XLSX, so in each accepted case this
            // name is exactly as long as the limit.
            const auto longest = dir / (stem + longest_suffix);
            EXPECT_NO_THROW(platform::NewFile{longest}) << c.what;
            // Cleared so that the emptiness check at the end speaks only of what check_run_inputs
            // left behind.
            std::filesystem::remove(longest);
        } else {
            ASSERT_TRUE(std::holds_alternative<std::string>(result)) << c.what;
            EXPECT_EQ(std::get<std::string>(result), refusal) << c.what;
        }
    }
    // The limit is the folder's own: a name a byte longer it refuses.
    EXPECT_THROW(platform::NewFile{dir / std::string(limit + 1, 'n')}, std::system_error);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "nothing is made for a refused name";
}

TEST(CheckRunInputs, RefusesAFolderThatTakesNoNewFile) {
    // A read-only mount refuses writes even to root, whom cleared permission bits would not stop;
    // a test run as root still sees the refusal.
    testing::ReadOnlyFolder read_only;
    if (!read_only.available()) GTEST_SKIP() << "no right to mount a read-only folder here";
    auto result = check_run_inputs("5", "1", read_only.path().string(), "leads");
    ASSERT_TRUE(std::holds_alternative<std::string>(result));
    EXPECT_EQ(std::get<std::string>(result),
              "Error: Cannot write to the selected folder: Read-only file system");
}

TEST(CheckRunInputs, LeavesNothingBehindInTheFolder) {
    testing::TempDir dir;
    ASSERT_TRUE(std::holds_alternative<RunInputs>(
        check_run_inputs("5", "1", dir.path().string(), "leads")));
    // An accepted folder has been found to take files, so whatever was done to learn that must be
    // gone again.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(CheckRunInputs, AcceptsAndTrims) {
    testing::TempDir dir;
    const std::string folder = dir.path().string();
#ifndef _WIN32
    // Linux names are bytes: a folder whose name is not UTF-8 is a folder all
    // the same, and only the blanks around a name are trimmed. (Windows
    // names are UTF-16, and the runner reads them as UTF-8.)
    const std::string latin1 = folder +
                               "/Gr\xFC\xDF"
                               "e";
    // The bytes FC and DF do not form valid UTF-8 here. The folder has to exist, since a missing
    // one is refused.
    std::filesystem::create_directory(latin1);
#endif
    struct Case {
        std::string start, count, folder, file;
        RunInputs expected;
    };
    // Leading zeros are dropped and a count of 0 is allowed. Start 18446744073709551614 with count
    // 2 ends exactly on the largest number, the closest accepted neighbour of the refused range.
    // Blanks include U+00A0, U+2003 and U+3000, but bytes that are not UTF-8 stay in the name.
    // Some literals are split because a hex escape takes in every hex digit after it: \xE9 would
    // swallow the d of "ds".
    const std::vector<Case> cases = {
        {"007", "3", folder, "leads", {7, 3, folder, "leads"}},
        {"0", "0", "  " + folder + " ", " my leads.xlsx ", {0, 0, folder, "my leads.xlsx"}},
        {"18446744073709551615", "1", folder, "f", {18446744073709551615u, 1, folder, "f"}},
        {"18446744073709551614", "2", folder, "f", {18446744073709551614u, 2, folder, "f"}},
        {"1", "1048572", folder, "f", {1, 1048572, folder, "f"}},  // a full sheet
#ifndef _WIN32
        {"5",
         "1",
         " " + latin1 + "\t",
         "\u00A0le\xE9"
         "ds ",
         {5, 1, latin1,
          "le\xE9"
          "ds"}},
        {"5", "1", folder, "  \xFF\xFE  ", {5, 1, folder, "\xFF\xFE"}},
#endif
        {"5", "1", folder, "\u2003leads\u3000", {5, 1, folder, "leads"}},
#ifndef _WIN32
        // Names that only Windows refuses (platform/file_names.hpp) are
        // names like any other here.
        {"5", "1", folder, "leads: June", {5, 1, folder, "leads: June"}},
        {"5", "1", folder, "NUL", {5, 1, folder, "NUL"}},
        {"5", "1", folder, "what? *all*", {5, 1, folder, "what? *all*"}},
#endif
    };
    for (const auto& c : cases) {
        auto result = check_run_inputs(c.start, c.count, c.folder, c.file);
        ASSERT_TRUE(std::holds_alternative<RunInputs>(result)) << std::get<std::string>(result);
        const auto& inputs = std::get<RunInputs>(result);
        // Compared field by field so that a failure names the field. The file name comes back as
        // typed apart from its outer blanks: .xlsx is neither added to "leads" nor taken from "my
        // leads.xlsx".
        EXPECT_EQ(inputs.start_mc, c.expected.start_mc);
        EXPECT_EQ(inputs.count, c.expected.count);
        EXPECT_EQ(inputs.folder_path, c.expected.folder_path);
        EXPECT_EQ(inputs.filename, c.expected.filename);
    }
}

}  // namespace
}  // namespace quellvar
