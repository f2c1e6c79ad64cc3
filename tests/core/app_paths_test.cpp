/*
 * Checks that the assets folder is found from the program's own folder: beside it, or in the
 * installed share layout when only that one exists.
 */
#include "settings/app_paths.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "temp_dir.hpp"

namespace quellvar {
namespace {

namespace fs = std::filesystem;
using testing::ScopedWorkingDir;
using testing::TempDir;

TEST(AppPaths, AssetsFolderFollowsTheExecutableNotTheWorkingDirectory) {
    const fs::path assets = assets_dir();
    EXPECT_TRUE(assets.is_absolute()) << assets;
    EXPECT_EQ(assets, program_dir() / "assets");
    EXPECT_TRUE(fs::is_regular_file(assets / "watermark.png")) << "the build copies the assets";

    TempDir elsewhere;
    fs::create_directory(elsewhere / "assets");
    // This directory has its own assets folder, so a lookup relative to it would be caught.
    ScopedWorkingDir cwd(elsewhere.path());
    EXPECT_EQ(assets_dir(), assets);
}

TEST(AppPaths, BesideTheExecutableThenTheInstalledLayout) {
    TempDir root;
    const fs::path bin = root / "prefix" / "bin";
    const fs::path beside = bin / "assets";
    const fs::path installed = root / "prefix" / "share" / "quellvar" / "assets";
    fs::create_directories(bin);

    // Folders pile up from step to step, so the last check has both present and shows which wins.
    EXPECT_EQ(find_assets_dir(bin), beside) << "neither exists";
    fs::create_directories(installed);
    EXPECT_EQ(find_assets_dir(bin), installed);
    fs::create_directories(beside);
    EXPECT_EQ(find_assets_dir(bin), beside);
}

}  // namespace
}  // namespace quellvar
