/*
 * Checks which file names are refused because Windows would not make them, and what the user is
 * told. windows_file_name_problem() gives an optional text: none for a name that is fine,
 * otherwise the reason. It is called directly on every platform, first for the verdict alone and
 * then for the exact wording. file_name_problem() is checked apart, since its answer depends on
 * the platform built for. No file is created.
 */
#include "platform/file_names.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quellvar::platform {
namespace {

struct NameCase {
    // A std::string, not a char pointer, so that a name can carry a NUL byte: "nul\0byte" is given
    // with its length, 8.
    std::string name;
    bool refused;
};

TEST(WindowsFileNames, RefusesWhatWindowsWouldNotMakeAndTakesTheRest) {
    // "a\x01" and "b" are joined at run time because "\x01b" would be read as the single character
    // 0x1B. The bytes C2 B9 and C2 B3 are superscript 1 and 3 in UTF-8, which count as device
    // digits; C2 B4 is an acute accent and does not.
    const std::vector<NameCase> cases = {
        {"leads.xlsx", false},
        {"José's leads 2024.xlsx", false},
        {"运输公司.xlsx", false},
        {"leads (recovered 2).xlsx", false},
        {"a.b.c", false},
        // A stream of another file, a path, and the wild cards and pipes.
        {"leads:today.xlsx", true},
        {"C:leads.xlsx", true},
        {"a<b", true},
        {"a>b", true},
        {"say \"hi\"", true},
        {"a|b", true},
        {"what?", true},
        {"all*", true},
        {"in/folder", true},
        {"in\\folder", true},
        // Control characters, the first and the last of them, and DEL.
        {std::string("a\x01") + "b", true},
        {"tab\there", true},
        {"line\nbreak", true},
        {std::string("nul\0byte", 8), true},
        {"a\x1F", true},
        {"a\x7F", true},
        // What Windows drops at the end.
        {"leads.", true},
        {"leads ", true},
        {"leads.xlsx.", true},
        {" leading blank", false},
        {".hidden", false},
        // Devices, in any case, with any extension, blanks before it.
        {"CON", true},
        {"con", true},
        {"Prn.xlsx", true},
        {"aux.tar.gz", true},
        {"NUL .xlsx", true},
        {"nul.", true},
        {"CONIN$", true},
        {"conout$.txt", true},
        {"COM1", true},
        {"com9.xlsx", true},
        {"LPT1", true},
        {"lpt9.log", true},
        {"COM\xC2\xB9", true},
        {"LPT\xC2\xB3.xlsx", true},
        // Names that only look like them.
        {"COM0", false},
        {"LPT0.xlsx", false},
        {"COM10", false},
        {"CONSOLE.xlsx", false},
        {"NULL", false},
        {"auxiliary", false},
        {"xCON", false},
        {"con-leads.xlsx", false},
        {"COM\xC2\xB4", false},
    };
    for (const auto& c : cases) {
        const auto problem = windows_file_name_problem(c.name);
        EXPECT_EQ(problem.has_value(), c.refused) << '"' << c.name << '"';
    }
}

TEST(WindowsFileNames, SaysWhatIsWrong) {
    // value_or("") makes a wrongly accepted name fail as a text mismatch instead of throwing.
    EXPECT_EQ(windows_file_name_problem("a:b").value_or(""),
              "must not contain any of < > : \" / \\ | ? * (it has :)");
    // The message names the device without the extension, in the case it was typed.
    EXPECT_EQ(windows_file_name_problem("nul.xlsx").value_or(""),
              "must not be nul, which Windows keeps for a device");
    EXPECT_EQ(windows_file_name_problem("leads.").value_or(""),
              "must not end with a dot or a blank, which Windows drops");
    EXPECT_EQ(windows_file_name_problem("a\tb").value_or(""),
              "must not contain control characters");
}

TEST(WindowsFileNames, ApplyOnlyWhereTheProgramRunsOnWindows) {
#ifdef _WIN32
    EXPECT_TRUE(file_name_problem("CON.xlsx"));
#else
    EXPECT_FALSE(file_name_problem("CON.xlsx"));
    // The table above has this same name refused, so the platform alone makes the difference.
    EXPECT_FALSE(file_name_problem("leads:today.xlsx"));
#endif
}

}  // namespace
}  // namespace quellvar::platform
