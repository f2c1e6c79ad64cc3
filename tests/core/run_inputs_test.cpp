#include "run_inputs.hpp"

#include <gtest/gtest.h>

#include <filesystem>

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
        std::string start, count, folder, file, error;
    };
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
    std::filesystem::create_directory(dir / "in the way.xlsx");
    for (const auto& c : cases) {
        auto result = check_run_inputs(c.start, c.count, c.folder, c.file);
        ASSERT_TRUE(std::holds_alternative<std::string>(result))
            << "[" << c.start << "] [" << c.count << "] [" << c.folder << "] [" << c.file << "]";
        EXPECT_EQ(std::get<std::string>(result), c.error)
            << "[" << c.start << "] [" << c.count << "]";
    }
}

TEST(CheckRunInputs, RefusesAFolderThatTakesNoNewFile) {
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
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(CheckRunInputs, AcceptsAndTrims) {
    testing::TempDir dir;
    const std::string folder = dir.path().string();
    // Linux names are bytes: a folder whose name is not UTF-8 is a folder all
    // the same, and only the blanks around a name are trimmed.
    const std::string latin1 = folder +
                               "/Gr\xFC\xDF"
                               "e";
    std::filesystem::create_directory(latin1);
    struct Case {
        std::string start, count, folder, file;
        RunInputs expected;
    };
    const std::vector<Case> cases = {
        {"007", "3", folder, "leads", {7, 3, folder, "leads"}},
        {"0", "0", "  " + folder + " ", " my leads.xlsx ", {0, 0, folder, "my leads.xlsx"}},
        {"18446744073709551615", "1", folder, "f", {18446744073709551615u, 1, folder, "f"}},
        {"18446744073709551614", "2", folder, "f", {18446744073709551614u, 2, folder, "f"}},
        {"1", "1048572", folder, "f", {1, 1048572, folder, "f"}},  // a full sheet
        {"5",
         "1",
         " " + latin1 + "\t",
         "\u00A0le\xE9"
         "ds ",
         {5, 1, latin1,
          "le\xE9"
          "ds"}},
        {"5", "1", folder, "  \xFF\xFE  ", {5, 1, folder, "\xFF\xFE"}},
        {"5", "1", folder, "\u2003leads\u3000", {5, 1, folder, "leads"}},
    };
    for (const auto& c : cases) {
        auto result = check_run_inputs(c.start, c.count, c.folder, c.file);
        ASSERT_TRUE(std::holds_alternative<RunInputs>(result)) << std::get<std::string>(result);
        const auto& inputs = std::get<RunInputs>(result);
        EXPECT_EQ(inputs.start_mc, c.expected.start_mc);
        EXPECT_EQ(inputs.count, c.expected.count);
        EXPECT_EQ(inputs.folder_path, c.expected.folder_path);
        EXPECT_EQ(inputs.filename, c.expected.filename);
    }
}

}  // namespace
}  // namespace quellvar
