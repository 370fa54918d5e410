/*
 * Checks how the launcher takes itself off a Mac: its data is deleted first, then the app bundle
 * is renamed into the Bin under a free name, and a step that fails ends the removal with a text
 * for the player. The first tests pin the naming alone. The fixture then runs the whole removal
 * against a temporary home, app and data folder, and the table tests vary the data folder:
 * default, chosen, linked, missing, locked or without a path. As the app moves last, a refused
 * deletion leaves it in place, while a failed move comes when the data is already gone.
 */
#include "mac/removal.hpp"

#include "platform/spawn.hpp"
#include "support/child.hpp"
#include "support/immutable.hpp"
#include "support/test_support.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

namespace qor {
namespace {

namespace fs = std::filesystem;

using Removal = std::expected<void, std::string>;

// The removal went through: the launcher is to close.
testing::AssertionResult went_through(const Removal& removal) {
  if (removal) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "refused with \"" << removal.error() << '"';
}

// The removal stopped with exactly this text for the player: the launcher stays open.
testing::AssertionResult stopped_with(const Removal& removal, std::string_view text) {
  if (removal) return testing::AssertionFailure() << "went through, not stopped with \"" << text << '"';
  // error() may be read only when the removal holds no value, so the success check has to come
  // first.
  if (removal.error() != text) return testing::AssertionFailure() << "stopped with \"" << removal.error() << '"';
  return testing::AssertionSuccess();
}

// Counter 1 means the name as it is, and from 2 on the number goes before the extension: "QOR
// Varnholt.app" with 12 is "QOR Varnholt" + " 12" + ".app".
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

// The lowest free number wins, not one past the highest or the count of taken names: with the
// plain name and 3 taken, the answer is 2.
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
        // Names with a 2 in them become plain files and the others folders, so a search that
        // looked for folders only would hand out a taken name.
        test::write(trash / name, "x");
      } else {
        fs::create_directories(trash / name);
      }
    }
    EXPECT_EQ(bin_destination(trash.path(), "QOR Varnholt.app"), trash / c.expected);
  }
}

// fs::exists follows links and reports false for one that leads nowhere, so the name would look
// free although the Bin already has an entry under it. The search has to look at the link itself.
TEST(BinDestination, ADanglingLinkTakesTheName) {
  test::TempDir trash;
  fs::create_symlink(trash / "nowhere", trash / "QOR Varnholt.app");
  EXPECT_EQ(bin_destination(trash.path(), "QOR Varnholt.app"), trash / "QOR Varnholt 2.app");
}

// A data folder with the launcher's files and an app bundle in a folder of its own.
struct RemovalFixture : ::testing::Test {
  // Members are set up in the order they are declared, and the paths below are built from temp, so
  // it has to stay first.
  test::TempDir temp;
  fs::path home = temp / "home";
  fs::path app = temp / "Applications" / "QOR Varnholt.app";
  fs::path data_dir = temp / "data dir";

  void SetUp() override {
    test::write(data_dir / "settings.json", "{}");
    test::write(data_dir / "game" / "QOR" / "GAME.EXE", "MZ");
    test::write(app / "Contents" / "MacOS" / "qor-varnholt", "#!/bin/sh\n");
    // The home starts without a .Trash. Tests that need a Bin make their own, one puts a file in
    // its place, and another checks that none appears.
    fs::create_directories(home);
  }
};

TEST_F(RemovalFixture, DeletesTheDataAndMovesTheAppToTheNextFreeBinName) {
  fs::create_directories(home / ".Trash" / "QOR Varnholt.app");
  fs::create_directories(home / ".Trash" / "QOR Varnholt 2.app");
  EXPECT_TRUE(went_through(remove_from_this_mac(data_dir, app, home)));
  EXPECT_FALSE(fs::exists(data_dir));
  EXPECT_FALSE(fs::exists(app));
  EXPECT_EQ(test::slurp(home / ".Trash" / "QOR Varnholt 3.app" / "Contents" / "MacOS" / "qor-varnholt"), "#!/bin/sh\n");
  // A rename may replace an empty folder without an error, so an app moved onto a taken name would
  // leave a full folder here. Both earlier entries still being empty shows that neither was
  // replaced or moved into.
  EXPECT_TRUE(fs::is_empty(home / ".Trash" / "QOR Varnholt.app"));
  EXPECT_TRUE(fs::is_empty(home / ".Trash" / "QOR Varnholt 2.app"));
}

TEST_F(RemovalFixture, ARenamedAppKeepsItsNameInTheBin) {
  fs::path renamed = temp / "Spiele ß" / "Mein QOR.app";
  fs::create_directories(renamed.parent_path());
  fs::rename(app, renamed);
  fs::create_directories(home / ".Trash");
  EXPECT_TRUE(went_through(remove_from_this_mac(data_dir, renamed, home)));
  EXPECT_TRUE(fs::is_directory(home / ".Trash" / "Mein QOR.app" / "Contents"));
}

// The data goes before the app is moved, so this failure comes too late to keep the game files.
// The text therefore tells the player that they are gone and names the one step left to do by
// hand, with the bundle's own file name in it.
TEST_F(RemovalFixture, AFailedMoveAsksTheUserToDragTheAppAndKeepsRunning) {
  // A Bin that cannot be a folder makes the rename fail, as another volume would on a Mac.
  test::write(home / ".Trash", "a file");
  EXPECT_TRUE(stopped_with(
      remove_from_this_mac(data_dir, app, home),
      "Your game files are removed. Now drag \"QOR Varnholt.app\" from your Applications folder to the Bin."));
  EXPECT_FALSE(fs::exists(data_dir));
  EXPECT_TRUE(fs::is_regular_file(app / "Contents" / "MacOS" / "qor-varnholt"));
}

// A missing home is only noticed when the Bin is needed, after the deletion: the data is gone, the
// app is untouched and the launcher stays open with the text.
TEST_F(RemovalFixture, NoHomeFolderStopsAfterDeletingTheData) {
  EXPECT_TRUE(stopped_with(remove_from_this_mac(data_dir, app, std::nullopt), "no home folder"));
  EXPECT_FALSE(fs::exists(data_dir));
  EXPECT_TRUE(fs::exists(app));
}

// Without a bundle there is nothing to move, so the removal counts as complete once the data is
// gone. The app on disk stays, as its path was not passed in.
TEST_F(RemovalFixture, WithoutABundleTheLauncherEndsAfterDeletingTheData) {
  EXPECT_TRUE(went_through(remove_from_this_mac(data_dir, std::nullopt, home)));
  EXPECT_FALSE(fs::exists(data_dir));
  EXPECT_TRUE(fs::exists(app));
}

TEST_F(RemovalFixture, TheRealExecutableOutsideABundleOnlyDeletesTheData) {
  // The test program is not inside an app, and HOME points at the temporary home: nothing of
  // the real user's is touched.
  test::ScopedEnv env("HOME", home.string());
  EXPECT_TRUE(went_through(remove_from_this_mac(data_dir)));
  EXPECT_FALSE(fs::exists(data_dir));
  EXPECT_FALSE(fs::exists(home / ".Trash"));
}

TEST_F(RemovalFixture, ADataFolderThatIsAlreadyGoneDoesNotStopTheRemoval) {
  // A data "folder" below a file cannot exist: whatever the deletion reports, nothing is left,
  // so the app still goes to the Bin.
  test::write(temp / "plain file", "x");
  // A path below a regular file fails with "Not a directory" rather than "No such file or
  // directory", so a check for the second error alone would stop the removal here.
  data_dir = temp / "plain file" / "data";
  fs::create_directories(home / ".Trash");
  EXPECT_TRUE(went_through(remove_from_this_mac(data_dir, app, home)));
  EXPECT_TRUE(fs::exists(home / ".Trash" / "QOR Varnholt.app"));
}

// ---- What the data folder loses --------------------------------------------------------------

// Everything the launcher keeps in a data folder, a leftover temporary and the lock included.
void fill_launcher_data(const fs::path& folder) {
  // A name added here is also checked by the "Only QOR" row below: if the removal does not know
  // it, the folder does not become empty, stays behind and fails that row. The row for the shared
  // folder lists the names one by one in its gone column.
  test::write(folder / "settings.json", "{}");
  test::write(folder / "settings.json.qor-tmp-4711", "{");
  test::write(folder / "settings.json.rejected", "{\"fullscreen\": \"false\"}");
  test::write(folder / "update.log", "1 launcher.txt: x\n");
  test::write(folder / "refused-update.txt",
              "version 0.3.0\nneeds processor\nmacOS 12.0\nprocessor arm64\nRosetta no\n");
  test::write(folder / "dosbox.log", "log");
  test::write(folder / "qor.conf", "[sdl]\n");
  test::write(folder / "game" / "QOR" / "GAME.EXE", "MZ");
  test::write(folder / "original" / "GAME.EXE", "MZ");
  test::write(folder / "update" / "new.dmg", "image");
  test::write(folder / ".qor-varnholt.lock", "");
}

// The process's working folder for the length of a test.
struct WorkingFolder {
  // This initialiser runs before the constructor's body, so it records the folder from before the
  // change. The working folder belongs to the whole process, and without the way back later tests
  // would run in a deleted folder.
  fs::path old = fs::current_path();
  explicit WorkingFolder(const fs::path& folder) { fs::current_path(folder); }
  ~WorkingFolder() { fs::current_path(old); }
};

// Two rules meet in this table. The default folder is deleted whole, with a stray notes.txt in it.
// In any other folder only entries with the launcher's names go, and the folder itself follows
// only if that leaves it empty.
TEST(RemovalOfTheData, OnlyWhatTheLauncherStoredGoes) {
  struct Case {
    const char* what;
    // Lays out the world below `root`; returns the data folder as QOR_DATA would name it.
    std::function<fs::path(const fs::path& root)> lay_out;
    std::vector<std::string> gone;  // below the root
    std::vector<std::string> kept;
    bool in_working_folder = false;  // run with root / "cwd" as the working folder
  };
  // Starts with "home" because the loop passes temp / "home" as the home folder: the default data
  // folder is recognised by its place below that home.
  const std::string support = "home/Library/Application Support";
  const Case cases[] = {
      {"the default folder goes whole, as it is the launcher's",
       [&](const fs::path& root) {
         fill_launcher_data(root / support / "QOR Varnholt");
         test::write(root / support / "QOR Varnholt" / "notes.txt", "x");
         test::write(root / support / "Other App" / "keep", "x");
         return root / support / "QOR Varnholt";
       },
       {support + "/QOR Varnholt"},
       {support + "/Other App/keep"}},
      {"a chosen folder keeps the player's own things",
       [](const fs::path& root) {
         fill_launcher_data(root / "Shared");
         test::write(root / "Shared" / "notes.txt", "mine");
         test::write(root / "Shared" / "Music" / "song.ogg", "mine");
         // This name and the next two contain "game", "settings.json" or "original" without being
         // those names. They stay, so the match has to cover the whole entry name and not just its
         // start or end.
         test::write(root / "Shared" / "gamesettings.json", "mine");
         test::write(root / "Shared" / "game.txt", "mine");
         test::write(root / "Shared" / "original.png", "mine");
         // A temporary goes by the name it was made for: "original" followed by the temporary
         // ending counts as the launcher's, although it is a folder and not the real "original".
         test::write(root / "Shared" / "original.qor-tmp-4711-staged" / "GAME.EXE", "MZ");
         return root / "Shared";
       },
       {"Shared/settings.json", "Shared/settings.json.qor-tmp-4711", "Shared/settings.json.rejected",
        "Shared/update.log", "Shared/refused-update.txt", "Shared/dosbox.log", "Shared/qor.conf", "Shared/game",
        "Shared/original", "Shared/original.qor-tmp-4711-staged", "Shared/update", "Shared/.qor-varnholt.lock"},
       {"Shared/notes.txt", "Shared/Music/song.ogg", "Shared/gamesettings.json", "Shared/game.txt",
        "Shared/original.png"}},
      {"a chosen folder of only the launcher's things goes",
       [](const fs::path& root) {
         fill_launcher_data(root / "Only QOR");
         return root / "Only QOR";
       },
       {"Only QOR"},
       {}},
      {"a link leads to the real folder, which goes with the link once empty",
       [](const fs::path& root) {
         fill_launcher_data(root / "Real data");
         fs::create_symlink(root / "Real data", root / "link");
         return root / "link";
       },
       {"Real data", "link"},
       {}},
      {"a link to a folder with the player's things: both stay",
       [](const fs::path& root) {
         fill_launcher_data(root / "Real data");
         test::write(root / "Real data" / "notes.txt", "mine");
         fs::create_symlink(root / "Real data", root / "link");
         return root / "link";
       },
       {"Real data/settings.json", "Real data/game", "Real data/original"},
       {"Real data/notes.txt", "link"}},
      {"a game folder that is a link goes as a link",
       [](const fs::path& root) {
         fill_launcher_data(root / "data");
         // The real game folder makes way for a link to the player's own. Deleting through the
         // link would take GAME.EXE in "Player games", so the link itself has to be removed.
         fs::remove_all(root / "data" / "game");
         test::write(root / "Player games" / "QOR" / "GAME.EXE", "mine");
         fs::create_symlink(root / "Player games", root / "data" / "game");
         return root / "data";
       },
       {"data"},
       {"Player games/QOR/GAME.EXE"}},
      {"an empty QOR_DATA: the working folder keeps the player's things",
       [](const fs::path& root) {
         fill_launcher_data(root / "cwd");
         test::write(root / "cwd" / "notes.txt", "mine");
         // An empty path stands for the working folder. It is no default folder, so it is cleared
         // by name, and notes.txt keeps it from being removed.
         return fs::path();
       },
       {"cwd/settings.json", "cwd/settings.json.rejected", "cwd/refused-update.txt", "cwd/game", "cwd/original",
        "cwd/update", "cwd/.qor-varnholt.lock"},
       {"cwd/notes.txt"},
       true},
      {"a data folder never made", [](const fs::path& root) { return root / "never made"; }, {"never made"}, {}},
  };
  for (const auto& c : cases) {
    test::TempDir temp;
    const fs::path home = temp / "home";
    const fs::path app = temp / "Applications" / "QOR Varnholt.app";
    test::write(app / "Contents" / "MacOS" / "qor-varnholt", "#!/bin/sh\n");
    fs::create_directories(home / ".Trash");
    const fs::path data_dir = c.lay_out(temp.path());
    Removal removal;
    {
      // Ends with this block, so the old working folder is back before the checks run and before
      // temp is deleted.
      std::optional<WorkingFolder> cwd;
      if (c.in_working_folder) cwd.emplace(temp / "cwd");
      removal = remove_from_this_mac(data_dir, app, home);
    }
    EXPECT_TRUE(went_through(removal)) << c.what;
    EXPECT_TRUE(fs::exists(home / ".Trash" / "QOR Varnholt.app")) << c.what;
    for (const auto& name : c.gone) {
      // symlink_status looks at the entry itself. Once "Real data" is gone, a plain exists would
      // report false for a leftover "link" as well and hide it.
      EXPECT_FALSE(fs::exists(fs::symlink_status(temp / name))) << c.what << ": " << name << " is still there";
    }
    for (const auto& name : c.kept) {
      EXPECT_TRUE(fs::exists(fs::symlink_status(temp / name))) << c.what << ": " << name << " was deleted";
    }
  }
}

// An immutable folder lets no entry be added or removed, which gives "Operation not permitted".
// The rows fail at different depths: the default folder cannot be taken out of its parent, a
// chosen folder's entries cannot go, and a chosen folder can be emptied but not removed itself. In
// each row the removal has to stop before the app is moved.
TEST(RemovalOfTheData, AFolderThatCannotBeDeletedIsShownAndTheAppStays) {
  struct Case {
    const char* what;
    std::string data;       // the data folder, below the root
    std::string immutable;  // what is made immutable, below the root
  };
  const std::string support = "home/Library/Application Support";
  const Case cases[] = {
      {"the default folder in a folder that refuses changes", support + "/QOR Varnholt", support},
      {"a chosen folder whose entries cannot go", "Shared", "Shared"},
      {"a chosen folder, emptied, in a folder that refuses changes", "parent/Shared", "parent"},
  };
  for (const auto& c : cases) {
    test::TempDir temp;
    const fs::path home = temp / "home";
    const fs::path app = temp / "Applications" / "QOR Varnholt.app";
    test::write(app / "Contents" / "MacOS" / "qor-varnholt", "#!/bin/sh\n");
    fs::create_directories(home / ".Trash");
    // The files have to be in place before the lock, as nothing can be created in an immutable
    // folder.
    fill_launcher_data(temp / c.data);
    Removal removal;
    {
      test::Immutable locked(temp / c.immutable);
      // GTEST_SKIP returns from the whole test, so the remaining rows are not run either.
      if (!locked.ok()) GTEST_SKIP() << "chattr +i does not work on this file system";
      removal = remove_from_this_mac(temp / c.data, app, home);
    }
    EXPECT_TRUE(stopped_with(removal, "Operation not permitted")) << c.what;
    EXPECT_TRUE(fs::is_regular_file(app / "Contents" / "MacOS" / "qor-varnholt")) << c.what << ": the app stays";
    EXPECT_TRUE(fs::is_empty(home / ".Trash")) << c.what;
    EXPECT_TRUE(fs::is_directory(temp / c.data)) << c.what;
  }
}

TEST(RemovalOfTheData, AFolderThatCannotBeResolvedIsShownAndTheAppStays) {
  // An empty QOR_DATA, and the working folder deleted while the launcher ran: the folder is
  // there for the launcher but has no path any more, so nothing can be told of what is in it.
  test::TempDir temp;
  const fs::path home = temp / "home";
  const fs::path app = temp / "Applications" / "QOR Varnholt.app";
  test::write(app / "Contents" / "MacOS" / "qor-varnholt", "#!/bin/sh\n");
  fs::create_directories(home / ".Trash");
  fs::create_directories(temp / "cwd");
  // Runs in a child because the working folder is changed and then deleted, which would leave the
  // test program itself without one.
  const std::string shown = test::run_in_child([&] {
    fs::current_path(temp / "cwd");
    fs::remove(temp / "cwd");
    Removal removal = remove_from_this_mac(".", app, home);
    return removal ? std::string("went through") : "stopped with " + removal.error();
  });
  // The text is the one a missing folder gives, yet the outcome must differ: a data folder never
  // made lets the removal go on, while this one stops it before the app is touched.
  EXPECT_EQ(shown, "stopped with No such file or directory");
  EXPECT_TRUE(fs::is_regular_file(app / "Contents" / "MacOS" / "qor-varnholt")) << "the app stays";
  EXPECT_TRUE(fs::is_empty(home / ".Trash"));
}

}  // namespace
}  // namespace qor
