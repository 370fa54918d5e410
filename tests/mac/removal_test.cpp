#include "mac/removal.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

namespace qor {
namespace {

namespace fs = std::filesystem;

TEST(BinName, CountsFromTwoAfterTheAppsOwnName) {
  struct Case {
    std::string app;
    unsigned counter;
    std::string name;
  };
  const Case cases[] = {
      {"QOR Varnholt.app", 1, "QOR Varnholt.app"},
      {"QOR Varnholt.app", 2, "QOR Varnholt 2.app"},
      {"QOR Varnholt.app", 3, "QOR Varnholt 3.app"},
      {"QOR Varnholt.app", 12, "QOR Varnholt 12.app"},
      {"Mein QOR ü.app", 2, "Mein QOR ü 2.app"},
      // The name is cut at its first ".app".
      {"Odd.app.app", 2, "Odd 2.app"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bin_name(c.app, c.counter), c.name) << c.app << " " << c.counter;
  }
}

TEST(BinDestination, TakesTheFirstFreeName) {
  struct Case {
    std::vector<std::string> existing;
    std::string expected;
  };
  const Case cases[] = {
      {{}, "QOR Varnholt.app"},
      {{"QOR Varnholt.app"}, "QOR Varnholt 2.app"},
      {{"QOR Varnholt.app", "QOR Varnholt 2.app"}, "QOR Varnholt 3.app"},
      {{"QOR Varnholt.app", "QOR Varnholt 2.app", "QOR Varnholt 3.app"}, "QOR Varnholt 4.app"},
      {{"QOR Varnholt.app", "QOR Varnholt 3.app"}, "QOR Varnholt 2.app"},
      {{"Other.app"}, "QOR Varnholt.app"},
  };
  for (const auto& c : cases) {
    test::TempDir trash;
    for (const auto& name : c.existing) {
      // Files and folders alike take a name.
      if (name.find('2') != std::string::npos) {
        test::write(trash / name, "x");
      } else {
        fs::create_directories(trash / name);
      }
    }
    EXPECT_EQ(bin_destination(trash.path(), "QOR Varnholt.app"), trash / c.expected);
  }
}

TEST(BinDestination, ADanglingLinkTakesTheName) {
  test::TempDir trash;
  fs::create_symlink(trash / "nowhere", trash / "QOR Varnholt.app");
  EXPECT_EQ(bin_destination(trash.path(), "QOR Varnholt.app"), trash / "QOR Varnholt 2.app");
}

// A data folder with the launcher's files and an app bundle in a folder of its own.
struct RemovalFixture : ::testing::Test {
  test::TempDir temp;
  fs::path home = temp / "home";
  fs::path app = temp / "Applications" / "QOR Varnholt.app";
  LauncherState state;

  void SetUp() override {
    state.data_dir = temp / "data dir";
    test::write(state.data_dir / "settings.json", "{}");
    test::write(state.data_dir / "game" / "QOR" / "GAME.EXE", "MZ");
    test::write(app / "Contents" / "MacOS" / "qor-varnholt", "#!/bin/sh\n");
    fs::create_directories(home);
  }
};

TEST_F(RemovalFixture, DeletesTheDataAndMovesTheAppToTheNextFreeBinName) {
  fs::create_directories(home / ".Trash" / "QOR Varnholt.app");
  fs::create_directories(home / ".Trash" / "QOR Varnholt 2.app");
  remove_from_this_mac(state, app, home);
  EXPECT_FALSE(fs::exists(state.data_dir));
  EXPECT_FALSE(fs::exists(app));
  EXPECT_EQ(test::slurp(home / ".Trash" / "QOR Varnholt 3.app" / "Contents" / "MacOS" / "qor-varnholt"),
            "#!/bin/sh\n");
  EXPECT_TRUE(fs::is_empty(home / ".Trash" / "QOR Varnholt.app"));
  EXPECT_TRUE(fs::is_empty(home / ".Trash" / "QOR Varnholt 2.app"));
  EXPECT_TRUE(state.close_requested);
  EXPECT_EQ(state.status, "");
}

TEST_F(RemovalFixture, ARenamedAppKeepsItsNameInTheBin) {
  fs::path renamed = temp / "Spiele ß" / "Mein QOR.app";
  fs::create_directories(renamed.parent_path());
  fs::rename(app, renamed);
  fs::create_directories(home / ".Trash");
  remove_from_this_mac(state, renamed, home);
  EXPECT_TRUE(fs::is_directory(home / ".Trash" / "Mein QOR.app" / "Contents"));
  EXPECT_TRUE(state.close_requested);
}

TEST_F(RemovalFixture, AFailedMoveAsksTheUserToDragTheAppAndKeepsRunning) {
  // A Bin that cannot be a folder makes the rename fail, as another volume would on a Mac.
  test::write(home / ".Trash", "a file");
  remove_from_this_mac(state, app, home);
  EXPECT_FALSE(fs::exists(state.data_dir));
  EXPECT_TRUE(fs::is_regular_file(app / "Contents" / "MacOS" / "qor-varnholt"));
  EXPECT_EQ(state.status,
            "Your game files are removed. Now drag \"QOR Varnholt.app\" from your Applications folder to the Bin.");
  EXPECT_TRUE(state.status_is_error);
  EXPECT_FALSE(state.close_requested);
}

TEST_F(RemovalFixture, NoHomeFolderStopsAfterDeletingTheData) {
  remove_from_this_mac(state, app, std::nullopt);
  EXPECT_FALSE(fs::exists(state.data_dir));
  EXPECT_TRUE(fs::exists(app));
  EXPECT_EQ(state.status, "no home folder");
  EXPECT_TRUE(state.status_is_error);
  EXPECT_FALSE(state.close_requested);
}

TEST_F(RemovalFixture, WithoutABundleTheLauncherEndsAfterDeletingTheData) {
  remove_from_this_mac(state, std::nullopt, home);
  EXPECT_FALSE(fs::exists(state.data_dir));
  EXPECT_TRUE(fs::exists(app));
  EXPECT_TRUE(state.close_requested);
}

TEST_F(RemovalFixture, TheRealExecutableOutsideABundleOnlyDeletesTheData) {
  // The test program is not inside an app, and HOME points at the temporary home: nothing of
  // the real user's is touched.
  test::ScopedEnv env("HOME", home.string());
  remove_from_this_mac(state);
  EXPECT_FALSE(fs::exists(state.data_dir));
  EXPECT_FALSE(fs::exists(home / ".Trash"));
  EXPECT_TRUE(state.close_requested);
}

TEST_F(RemovalFixture, ADataFolderThatIsAlreadyGoneDoesNotStopTheRemoval) {
  // A data "folder" below a file cannot exist: whatever the deletion reports, nothing is left,
  // so the app still goes to the Bin.
  test::write(temp / "plain file", "x");
  state.data_dir = temp / "plain file" / "data";
  fs::create_directories(home / ".Trash");
  remove_from_this_mac(state, app, home);
  EXPECT_TRUE(fs::exists(home / ".Trash" / "QOR Varnholt.app"));
  EXPECT_TRUE(state.close_requested);
}

}  // namespace
}  // namespace qor
