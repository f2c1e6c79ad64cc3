// Names beside a run's workbook: where it goes, free names for what must not
// be replaced, and a rename that never replaces.
#include "files/workbook_path.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "temp_dir.hpp"

namespace quellvar {
namespace {

namespace fs = std::filesystem;

// The match on the extension ignores case, so "Leads.XLSX" stays as it is. An ending that is
// merely similar doesn't count: "leads.xls" becomes "leads.xls.xlsx".
TEST(WorkbookPath, AddsTheExtensionUnlessItIsThereInAnyCase) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"leads", "leads.xlsx"},
        {"Leads.XLSX", "Leads.XLSX"},
        {"leads.xls", "leads.xls.xlsx"},
    };
    for (const auto& [name, file] : cases) EXPECT_EQ(workbook_path("/out", name), "/out/" + file);
}

// The first name tried has no number and the next one is 2. Only a journal stands at number 2, so
// the plain call still gives that name, while the call with true treats it as taken and goes on to
// 3.
TEST(FreeNameBeside, CountsOnPastTakenNamesAndTheirJournals) {
    testing::TempDir dir;
    EXPECT_EQ(free_name_beside(dir.path(), "leads.xlsx", "previous"),
              dir / "leads (previous).xlsx");
    dir.write("leads (previous).xlsx", "");
    dir.write("leads (previous 2).xlsx.journal", "");
    EXPECT_EQ(free_name_beside(dir.path(), "leads.xlsx", "previous"),
              dir / "leads (previous 2).xlsx");
    EXPECT_EQ(free_name_beside(dir.path(), "leads.xlsx", "previous", true),
              dir / "leads (previous 3).xlsx");
}

TEST(RenameNoReplace, MovesToAFreeNameAndNeverOverAnother) {
    testing::TempDir dir;
    dir.write("a", "first");
    dir.write("b", "second");
    rename_no_replace(dir / "a", dir / "c");
    EXPECT_EQ(dir.read("c"), "first");
    EXPECT_FALSE(fs::exists(dir / "a"));
    // A taken target has to raise file_exists, and both files must keep their contents; the reads
    // below would show a swap or a half-done move.
    try {
        rename_no_replace(dir / "c", dir / "b");
        ADD_FAILURE() << "renamed over b";
    } catch (const fs::filesystem_error& e) {
        EXPECT_EQ(e.code(), std::errc::file_exists);
    }
    EXPECT_EQ(dir.read("b"), "second");
    EXPECT_EQ(dir.read("c"), "first");
}

}  // namespace
}  // namespace quellvar
