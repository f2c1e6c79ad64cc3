// The user's folders, where the driver cache and a workbook that could not be
// saved in its own folder go, and the program's own file, beside which its
// pictures are.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/known_folders.hpp"

namespace quellvar::platform {
namespace {

namespace fs = std::filesystem;

TEST(KnownFolders, AreTheUsersOwnExistingFolders) {
    const auto home = home_folder();
    const auto cache = cache_folder();
    const auto documents = documents_folder();
    ASSERT_TRUE(home && cache && documents);
    for (const fs::path& folder : {*home, *cache, *documents}) {
        EXPECT_TRUE(folder.is_absolute()) << folder;
    }
    EXPECT_TRUE(fs::is_directory(*home)) << *home;
    EXPECT_TRUE(fs::is_directory(*documents)) << *documents;
    // Each of the user's folders lies within the home folder here.
    for (const fs::path& folder : {*cache, *documents}) {
        const auto inside = folder.lexically_relative(*home);
        EXPECT_FALSE(inside.empty() || *inside.begin() == "..") << folder << " in " << *home;
    }
}

// Windows users look for their files in Documents, not in the profile's root.
TEST(KnownFolders, FilesThatCouldNotBeSavedWhereAskedGoWhereTheUserLooks) {
#ifdef _WIN32
    EXPECT_EQ(recovered_files_folder(), documents_folder());
#else
    EXPECT_EQ(recovered_files_folder(), home_folder());
#endif
}

TEST(KnownFolders, TheProgramFileIsThisTestProgram) {
    const fs::path program = program_file();
    EXPECT_TRUE(program.is_absolute());
    EXPECT_TRUE(fs::is_regular_file(program)) << program;
    EXPECT_EQ(program.stem(), "platform_tests");
}

#ifndef _WIN32
// The XDG base folders, as the desktop sets them; an empty one counts as
// unset.
TEST(KnownFolders, TheCacheFolderFollowsXdgCacheHome) {
    const char* saved = std::getenv("XDG_CACHE_HOME");
    const std::string before = saved ? saved : "";
    ::setenv("XDG_CACHE_HOME", "/somewhere/cache", 1);
    EXPECT_EQ(cache_folder(), fs::path("/somewhere/cache"));
    ::setenv("XDG_CACHE_HOME", "", 1);
    EXPECT_EQ(cache_folder(), *home_folder() / ".cache");
    if (saved) {
        ::setenv("XDG_CACHE_HOME", before.c_str(), 1);
    } else {
        ::unsetenv("XDG_CACHE_HOME");
    }
}
#endif

}  // namespace
}  // namespace quellvar::platform
