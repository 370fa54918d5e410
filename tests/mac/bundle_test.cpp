#include "mac/bundle.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

namespace qor {
namespace {

namespace fs = std::filesystem;

TEST(FindAppBundle, WalksOutwardToTheFirstComponentEndingInApp) {
  struct Case {
    fs::path executable;
    std::optional<fs::path> bundle;
  };
  const Case cases[] = {
      {"/Applications/QOR Varnholt.app/Contents/MacOS/qor-varnholt", fs::path("/Applications/QOR Varnholt.app")},
      {"/Applications/QOR Varnholt.app/Contents/Resources/bin/tools/qor-varnholt",
       fs::path("/Applications/QOR Varnholt.app")},
      // The innermost bundle wins when one app carries another.
      {"/Applications/Outer.app/Contents/Resources/Inner.app/Contents/MacOS/x",
       fs::path("/Applications/Outer.app/Contents/Resources/Inner.app")},
      // The path is taken as it comes: ".." stays.
      {"/Users/me/build/../QOR Varnholt.app/Contents/MacOS/qor-varnholt",
       fs::path("/Users/me/build/../QOR Varnholt.app")},
      {"/Users/me/Mein Spiel ü.app/Contents/MacOS/qor-varnholt", fs::path("/Users/me/Mein Spiel ü.app")},
      // The executable itself counts.
      {"/opt/tool.app", fs::path("/opt/tool.app")},
      {"relative/QOR.app/Contents/MacOS/qor-varnholt", fs::path("relative/QOR.app")},
      {"/usr/local/bin/qor-varnholt", std::nullopt},
      {"/home/me/application/qor-varnholt", std::nullopt},
      {"/home/me/QOR.apps/qor-varnholt", std::nullopt},
      {"qor-varnholt", std::nullopt},
      {"/", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(find_app_bundle(c.executable), c.bundle) << c.executable;
  }
}

TEST(FindAppBundle, TheTestProgramItselfIsNotInABundle) {
  // The build tree keeps its tests outside "QOR Varnholt.app", so this is the "no bundle" case
  // of the real executable path.
  EXPECT_EQ(find_app_bundle(), std::nullopt);
  EXPECT_FALSE(can_update_in_place());
}

TEST(CanUpdateInPlace, RefusesTranslocatedAndMountedLocations) {
  struct Case {
    fs::path bundle;
    bool allowed;
  };
  const Case cases[] = {
      {"/private/var/folders/xy/T/AppTranslocation/1234-ABCD/d/QOR Varnholt.app", false},
      {"/Volumes/QOR Varnholt/QOR Varnholt.app", false},
      {"/Volumes/External/Games/QOR Varnholt.app", false},
      // No folder holds a bare name.
      {"QOR Varnholt.app", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(can_update_in_place(c.bundle), c.allowed) << c.bundle;
  }
}

TEST(CanUpdateInPlace, ATranslocatedFolderIsRefusedEvenWhenWritable) {
  test::TempDir temp;
  fs::path folder = temp / "AppTranslocation" / "5F3A";
  fs::create_directories(folder);
  EXPECT_FALSE(can_update_in_place(folder / "QOR Varnholt.app"));
  EXPECT_FALSE(fs::exists(folder / ".qor-varnholt-write-test"));
}

TEST(CanUpdateInPlace, AWritableFolderIsAcceptedAndTheTestFileIsGone) {
  test::TempDir temp;
  fs::path folder = temp / "Programme für alle";
  fs::create_directories(folder / "QOR Varnholt.app");
  EXPECT_TRUE(can_update_in_place(folder / "QOR Varnholt.app"));
  EXPECT_FALSE(fs::exists(folder / ".qor-varnholt-write-test"));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST(CanUpdateInPlace, ALeftoverTestFileIsTruncatedAndRemoved) {
  test::TempDir temp;
  test::write(temp / ".qor-varnholt-write-test", "left from a crash");
  EXPECT_TRUE(can_update_in_place(temp / "QOR Varnholt.app"));
  EXPECT_FALSE(fs::exists(temp / ".qor-varnholt-write-test"));
}

TEST(CanUpdateInPlace, AFolderThatCannotBeWrittenGivesFalseAndLeavesNoFile) {
  // The tests may run as root, which ignores permission bits; a "folder" that is really a file
  // refuses root as well.
  test::TempDir temp;
  test::write(temp / "Applications", "not a folder");
  EXPECT_FALSE(can_update_in_place(temp / "Applications" / "QOR Varnholt.app"));
  EXPECT_EQ(test::slurp(temp / "Applications"), "not a folder");
  EXPECT_FALSE(fs::exists(temp / ".qor-varnholt-write-test"));
  // A missing folder cannot take the file either.
  EXPECT_FALSE(can_update_in_place(temp / "gone" / "QOR Varnholt.app"));
  EXPECT_FALSE(fs::exists(temp / "gone"));
}

TEST(AppParentFolder, OnlyPathsWithAFolder) {
  EXPECT_EQ(app_parent_folder("/Applications/QOR Varnholt.app"), fs::path("/Applications"));
  EXPECT_EQ(app_parent_folder("/QOR Varnholt.app"), fs::path("/"));
  EXPECT_EQ(app_parent_folder("QOR Varnholt.app"), std::nullopt);
}

}  // namespace
}  // namespace qor
