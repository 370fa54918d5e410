// Adding a copy from a folder: finding GAME.EXE, reading the files, writing them twice.
#include "core/constants.hpp"
#include "core/settings.hpp"
#include "fixture/game_fixture.hpp"
#include "game/add_copy.hpp"
#include "game_test_support.hpp"
#include "support/outcome.hpp"

#include <algorithm>
#include <gtest/gtest.h>

namespace qor {
namespace {

namespace fs = std::filesystem;
using test::CopyOptions;
using test::GameEnv;
using test::write_game_copy;

// The tables below use this text as the success marker: a case whose status equals it must return
// a value and fill both folders, while any other status must come back as the error with nothing
// written.
constexpr const char* ADDED = "Your game files are in. Press Play!";
constexpr const char* NO_GAME_EXE = "No GAME.EXE in that folder (or the folders inside it).";
constexpr const char* NOT_A_COPY = "Please pick the game's folder, or a .zip file of it.";

// The first of the given names that the file system lists in the folder.
std::string first_listed(const fs::path& folder, std::vector<std::string> names) {
  // A directory iterator gives entries in no specified order, so the test asks the file system
  // which folder comes first instead of assuming an alphabetical order.
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (std::find(names.begin(), names.end(), name) != names.end()) return name;
  }
  // Empty when none of the names is listed. The caller compares the result with "ONE", so an empty
  // answer would make it expect variant 2.
  return {};
}

// The depth cases fix the limit of the search below the picked folder: from "a", the path
// a/b/c/QOR is three levels down and is found, while a/b/c/d/QOR is four levels down and is not. A
// path that is neither a folder nor a .zip gets a different message from a folder without the
// game.
TEST(AddCopyFolder, FindsTheGameFolderAndAddsIt) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& root)> make;  // builds the player's copy under root
    const char* pick;                                 // relative path given to add_game_copy
    const char* status;
  } cases[] = {
      {"the game folder itself", [](const fs::path& r) { write_game_copy(r / "QOR"); }, "QOR", ADDED},
      {"lower-case names",
       [](const fs::path& r) {
         CopyOptions o;
         o.lower_case = true;
         write_game_copy(r / "qor", o);
       },
       "qor", ADDED},
      {"three levels above the game folder", [](const fs::path& r) { write_game_copy(r / "a/b/c/QOR"); }, "a", ADDED},
      {"four levels above the game folder", [](const fs::path& r) { write_game_copy(r / "a/b/c/d/QOR"); }, "a",
       NO_GAME_EXE},
      {"an empty folder", [](const fs::path& r) { fs::create_directories(r / "empty"); }, "empty", NO_GAME_EXE},
      {"GAME.EXE itself", [](const fs::path& r) { write_game_copy(r / "QOR"); }, "QOR/GAME.EXE", NOT_A_COPY},
      {"a path that does not exist", [](const fs::path&) {}, "nothing-here", NOT_A_COPY},
      {"a folder through a symbolic link",
       [](const fs::path& r) {
         write_game_copy(r / "real/QOR");
         // The picked path is itself the link, so it has to be accepted as a folder, and QOR lies
         // one level below it.
         fs::create_directory_symlink(r / "real", r / "link");
       },
       "link", ADDED},
      {"a game folder reached through a linked folder",
       [](const fs::path& r) {
         write_game_copy(r / "elsewhere/QOR");
         fs::create_directories(r / "top");
         // Here the link is met during the search: top/games leads to elsewhere, so the game is
         // found only if linked folders are entered as well.
         fs::create_directory_symlink(r / "elsewhere", r / "top/games");
       },
       "top", ADDED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own environment, because the checks for absent folders would fail on
    // files left by an earlier successful case.
    GameEnv env;
    c.make(env.tmp / "player");
    Outcome outcome = add_game_copy(env.data_dir, env.settings, env.emulator, env.tmp / "player" / c.pick);
    EXPECT_EQ(test::shown(outcome), c.status);
    // Ties the text to the kind of result: the success notice must arrive as a value and every
    // other status as an error, so a right message on the wrong side still fails.
    EXPECT_EQ(!outcome.has_value(), std::string(c.status) != ADDED);
    if (std::string(c.status) == ADDED) {
      // One add writes the set twice, so both the pristine copy and the playable folder are
      // compared with the fixture.
      test::expect_fixture_copy(env.original(), test::fixture_disk_1());
      test::expect_fixture_copy(env.game(), test::fixture_disk_1());
    } else {
      EXPECT_FALSE(fs::exists(env.original())) << "nothing is written for a copy that was not taken";
      EXPECT_FALSE(fs::exists(env.data_dir / "game"));
    }
  }
}

TEST(AddCopyFolder, WritesUpperCaseNamesFromAnyCase) {
  GameEnv env;
  const fs::path copy = env.tmp / "copy";
  CopyOptions o;
  o.lower_case = true;
  // These two are left out so that they can be put back below under names that only match after
  // upper-casing.
  o.leave_out = {"SKY.DAX", "GEO.DAX"};
  ASSERT_TRUE(write_game_copy(copy, o));
  test::write(copy / "\xC5\xBFky.dax", test::fixture_content("SKY.DAX"));  // long s: upper-cases to S
  test::write(copy / "Geo.Dax", test::fixture_content("GEO.DAX"));
  Outcome outcome = add_game_copy(env.data_dir, env.settings, env.emulator, copy);
  EXPECT_TRUE(test::is_notice(outcome, ADDED));
  test::expect_fixture_copy(env.original(), test::fixture_disk_1());
  // The full set is 28 DAX files plus GAME.EXE and DISK.1. A file written under a second spelling
  // would raise the count above 30.
  EXPECT_EQ(test::file_names(env.original()).size(), 30u);
  // This needs a case-sensitive file system; elsewhere the lower-case name would also match
  // GAME.EXE.
  EXPECT_FALSE(fs::exists(env.original() / "game.exe"));
}

TEST(AddCopyFolder, TwoGameFoldersSideBySideTakesTheOneListedFirst) {
  GameEnv env;
  const fs::path root = env.tmp / "two";
  CopyOptions one, two;
  // The variants give GAME.EXE different bytes that both pass the completeness check, so the file
  // written to the pristine copy tells which folder was taken.
  one.game_exe_variant = 1;
  two.game_exe_variant = 2;
  ASSERT_TRUE(write_game_copy(root / "ONE", one));
  ASSERT_TRUE(write_game_copy(root / "TWO", two));
  const std::string first = first_listed(root, {"ONE", "TWO"});
  Outcome outcome = add_game_copy(env.data_dir, env.settings, env.emulator, root);
  EXPECT_TRUE(test::is_notice(outcome, ADDED));
  // The last argument selects the variant: 1 belongs to ONE and 2 to TWO, whichever the file
  // system listed first.
  EXPECT_EQ(test::slurp(env.original() / "GAME.EXE"), test::fixture_content("GAME.EXE", 0, first == "ONE" ? 1 : 2));
}

// The folder holds both GAME.EXE and a BACKUP subfolder with another one. The listing may give
// BACKUP first, so the search has to look at all the entries of a level before it goes down into
// any of them.
TEST(AddCopyFolder, EntriesOfAFolderComeBeforeItsSubfolders) {
  GameEnv env;
  const fs::path root = env.tmp / "nested";
  CopyOptions outer, inner;
  outer.game_exe_variant = 1;
  inner.game_exe_variant = 2;
  ASSERT_TRUE(write_game_copy(root, outer));
  ASSERT_TRUE(write_game_copy(root / "BACKUP", inner));
  Outcome outcome = add_game_copy(env.data_dir, env.settings, env.emulator, root);
  EXPECT_TRUE(test::is_notice(outcome, ADDED));
  EXPECT_EQ(test::slurp(env.original() / "GAME.EXE"), test::fixture_content("GAME.EXE", 0, 1));
}

TEST(AddCopyFolder, GameExeThatIsAFolderCountsAsMissing) {
  GameEnv env;
  const fs::path copy = env.tmp / "copy";
  CopyOptions o;
  o.leave_out = {"GAME.EXE"};
  ASSERT_TRUE(write_game_copy(copy, o));
  // The search accepts the folder by this entry's name, but reading takes only files. That is why
  // the failure is an incomplete copy that lacks GAME.EXE and not the message that no GAME.EXE was
  // found.
  fs::create_directory(copy / "GAME.EXE");
  EXPECT_TRUE(test::is_failure(add_game_copy(env.data_dir, env.settings, env.emulator, copy),
                               "This copy isn't complete 2.22 game files.\nMissing: GAME.EXE"));
}

TEST(AddCopyFolder, ExtrasAreNotCopiedAndOtherFilesThereSurvive) {
  GameEnv env;
  const fs::path copy = env.tmp / "copy";
  ASSERT_TRUE(write_game_copy(copy));
  test::write(copy / "README.TXT", "read me");
  test::write(copy / "SAVE" / "CHAR1.SAV", "a hero");
  // The set has ECL0 to ECL3 and ECL5 but no ECL4, so this name looks like game data and can only
  // be turned away by an exact list of names, not by a pattern.
  test::write(copy / "ECL4.DAX", "not a game file");
  // Written before the add, so that the playable folder already exists with a player's file in it
  // when the set goes in.
  test::write(env.game() / "CHAR1.SAV", "the game's own save");
  Outcome outcome = add_game_copy(env.data_dir, env.settings, env.emulator, copy);
  ASSERT_TRUE(test::is_notice(outcome, ADDED));
  std::vector<std::string> expected = test::game_copy_names();
  // The vectors are compared element by element, so the expected names must be in the sorted order
  // that file_names returns.
  std::sort(expected.begin(), expected.end());
  // The pristine copy must hold exactly the set. The playable folder is checked name by name
  // instead, since it also receives the launcher's own files and keeps the player's saves.
  EXPECT_EQ(test::file_names(env.original()), expected);
  EXPECT_FALSE(fs::exists(env.game() / "README.TXT"));
  EXPECT_FALSE(fs::exists(env.game() / "ECL4.DAX"));
  EXPECT_EQ(test::slurp(env.game() / "CHAR1.SAV"), "the game's own save");
}

TEST(AddCopyFolder, DiskOneIsKeptOrDefaulted) {
  {
    GameEnv env;
    ASSERT_TRUE(write_game_copy(env.tmp / "copy"));
    // DISK.1 is not compared with known contents: any text passes the check and is carried
    // unchanged into both folders.
    test::write(env.tmp / "copy" / "DISK.1", "whatever the copy holds");
    Outcome outcome = add_game_copy(env.data_dir, env.settings, env.emulator, env.tmp / "copy");
    ASSERT_TRUE(test::is_notice(outcome, ADDED));
    EXPECT_EQ(test::slurp(env.original() / "DISK.1"), "whatever the copy holds");
    EXPECT_EQ(test::slurp(env.game() / "DISK.1"), "whatever the copy holds");
  }
  {
    GameEnv env;
    CopyOptions o;
    o.with_disk_1 = false;
    ASSERT_TRUE(write_game_copy(env.tmp / "copy", o));
    Outcome outcome = add_game_copy(env.data_dir, env.settings, env.emulator, env.tmp / "copy");
    ASSERT_TRUE(test::is_notice(outcome, ADDED));
    // A copy without DISK.1 still counts as complete and gets this default of four bytes: the
    // digit 1, carriage return, line feed and 0x1A, the DOS end-of-file mark.
    EXPECT_EQ(test::slurp(env.original() / "DISK.1"), std::string("1\r\n\x1a", 4));
    EXPECT_EQ(test::slurp(env.game() / "DISK.1"), std::string("1\r\n\x1a", 4));
  }
}

TEST(AddCopyFolder, AddingTwiceGivesTheSameFilesAndNotice) {
  GameEnv env;
  ASSERT_TRUE(write_game_copy(env.tmp / "copy"));
  Outcome outcome = add_game_copy(env.data_dir, env.settings, env.emulator, env.tmp / "copy");
  ASSERT_TRUE(test::is_notice(outcome, ADDED));
  // A snapshot by value, because the second add works on the same settings object and must leave
  // it equal to this.
  const Settings after_first = env.settings;
  EXPECT_TRUE(test::is_notice(add_game_copy(env.data_dir, env.settings, env.emulator, env.tmp / "copy"), ADDED));
  test::expect_fixture_copy(env.original(), test::fixture_disk_1());
  test::expect_fixture_copy(env.game(), test::fixture_disk_1());
  EXPECT_EQ(env.settings, after_first);
}

TEST(AddCopyFolder, RecordsTheDosSideFilesAndSavesTheSettings) {
  GameEnv env;
  env.settings.dos_version = "1.6.0";  // an add always puts the launcher's own files back
  ASSERT_TRUE(write_game_copy(env.tmp / "copy"));
  Outcome outcome = add_game_copy(env.data_dir, env.settings, env.emulator, env.tmp / "copy");
  ASSERT_TRUE(test::is_notice(outcome, ADDED));
  EXPECT_EQ(env.settings.dos_version, DOS_FILES_VERSION);
  for (auto name : {"QOR.COM", "QORSETUP.COM", "HALL.DAX"}) {
    EXPECT_EQ(test::slurp(env.game() / name), test::shipped_content(name));
    // The settings record the MD5 of each installed file's contents, here that of the shipped
    // file.
    EXPECT_EQ(env.settings.installed[name], md5_hex(test::shipped_content(name)));
  }
  EXPECT_TRUE(fs::exists(env.game() / "QORRUN.BAT"));
  // Reading the settings back from disk shows that the add saved them and did not only change the
  // object in memory.
  EXPECT_EQ(load_settings(env.data_dir), env.settings);
  EXPECT_TRUE(pristine_copy_is_complete(env.data_dir));
}

TEST(AddCopyFolder, AFailedCheckLeavesThePristineCopyAlone) {
  GameEnv env;
  ASSERT_TRUE(write_game_copy(env.tmp / "good"));
  Outcome outcome = add_game_copy(env.data_dir, env.settings, env.emulator, env.tmp / "good");
  ASSERT_TRUE(test::is_notice(outcome, ADDED));
  // Old times make any rewrite visible: a file written again with the same bytes would get a new
  // time.
  for (const auto& name : test::game_copy_names()) test::set_old_mtime(env.original() / name);
  const auto stamp = test::mtime(env.original() / "GEO.DAX");

  CopyOptions other;
  // A different GAME.EXE that passes the check on its own. If files were written before the whole
  // set had been checked, the pristine copy would end up with this variant and the fixture
  // comparison would fail.
  other.game_exe_variant = 2;
  ASSERT_TRUE(write_game_copy(env.tmp / "bad", other));
  test::write(env.tmp / "bad" / "PIC.DAX", "damaged");
  EXPECT_TRUE(test::is_failure(add_game_copy(env.data_dir, env.settings, env.emulator, env.tmp / "bad"),
                               "This copy isn't complete 2.22 game files.\nDifferent from 2.22 (damaged or another "
                               "version): PIC.DAX"));
  test::expect_fixture_copy(env.original(), test::fixture_disk_1());
  // GEO.DAX has the same contents in both copies, so only its time can show that it was not
  // written again.
  EXPECT_EQ(test::mtime(env.original() / "GEO.DAX"), stamp);
}

TEST(AddCopyFolder, WriteFailuresNameTheFolderOrFile) {
  {
    GameEnv env;
    ASSERT_TRUE(write_game_copy(env.tmp / "copy"));
    // fs::remove takes away a folder only while it is empty, so this has to come before anything
    // is written below the data folder.
    fs::remove(env.data_dir);
    test::write(env.data_dir, "a file where the data folder goes");
    EXPECT_TRUE(test::is_failure(add_game_copy(env.data_dir, env.settings, env.emulator, env.tmp / "copy"),
                                 env.original().string() + ": Not a directory"));
  }
  {
    GameEnv env;
    ASSERT_TRUE(write_game_copy(env.tmp / "copy"));
    fs::create_directories(env.game() / "HEAD.DAX");  // a folder where a file goes
    EXPECT_TRUE(test::is_failure(add_game_copy(env.data_dir, env.settings, env.emulator, env.tmp / "copy"),
                                 "HEAD.DAX: Is a directory"));
    test::expect_fixture_copy(env.original(), test::fixture_disk_1());  // the pristine copy stays
    // The pristine copy is written first and stays, but the second set goes in as a whole or not
    // at all. Names that sort before HEAD.DAX, such as BACK.DAX, would be here if files were put
    // in place one by one.
    EXPECT_EQ(test::file_names(env.game()), std::vector<std::string>{"HEAD.DAX"}) << "no file of the set goes in";
  }
}

TEST(AddCopyFolder, AFileWhereThePristineCopyGoesIsReplacedByIt) {
  GameEnv env;
  ASSERT_TRUE(write_game_copy(env.tmp / "copy"));
  test::write(env.original(), "a file where the folder goes");
  Outcome outcome = add_game_copy(env.data_dir, env.settings, env.emulator, env.tmp / "copy");
  EXPECT_TRUE(test::is_notice(outcome, ADDED));
  test::expect_fixture_copy(env.original(), test::fixture_disk_1());
  // An exact list of the data folder, so a temporary folder or a set-aside old file left by the
  // replacement would fail here.
  EXPECT_EQ(test::file_names(env.data_dir), (std::vector<std::string>{"game", "original", "settings.json"}));
}

TEST(AddCopyFolder, TheDosSideFailureIsTheOutcome) {
  GameEnv env;
  // The emulator is an expected value, and its error text must reach the player unchanged as the
  // outcome of the add.
  env.emulator = std::unexpected(std::string("DOSBox is missing (/nowhere). Please download QOR Varnholt again."));
  ASSERT_TRUE(write_game_copy(env.tmp / "copy"));
  EXPECT_TRUE(test::is_failure(add_game_copy(env.data_dir, env.settings, env.emulator, env.tmp / "copy"),
                               "DOSBox is missing (/nowhere). Please download QOR Varnholt again."));
  // The game files are written before the step that needs the emulator, so they are in place
  // although the add as a whole reports a failure.
  test::expect_fixture_copy(env.game(), test::fixture_disk_1());
}

TEST(WriteFileSet, CreatesTheFolderAndKeepsOtherFiles) {
  test::TempDir tmp;
  test::write(tmp / "out" / "KEEP.ME", "kept");
  test::write(tmp / "out" / "B", "old");
  GameFileSet files{{"A", "1"}, {"B", "2"}};
  ASSERT_TRUE(write_file_set(tmp / "out", files));
  EXPECT_EQ(test::slurp(tmp / "out" / "A"), "1");
  EXPECT_EQ(test::slurp(tmp / "out" / "B"), "2");
  EXPECT_EQ(test::slurp(tmp / "out" / "KEEP.ME"), "kept");
  // Neither "new" nor "deep" exists yet, so missing parent folders have to be created too.
  ASSERT_TRUE(write_file_set(tmp / "new" / "deep", files));
  EXPECT_EQ(test::slurp(tmp / "new" / "deep" / "B"), "2");
  EXPECT_EQ(test::file_names(tmp / "out"), (std::vector<std::string>{"A", "B", "KEEP.ME"})) << "no temporaries left";
}

TEST(ReadGameFolder, AFileLongerThanItsSizeSaysIsReadWhole) {
  // The files go side by side into room sized by what the folder listed, several at once for a
  // copy of megabytes; a file that gives more (here a system file whose size says 0, as a file
  // that grew since it was listed) is read on its own instead, whole.
  for (const std::size_t size : {std::size_t{0}, std::size_t{200'000}}) {
    SCOPED_TRACE(size == 0 ? "the small fixture copy" : "a copy of 6 MB");
    test::TempDir tmp;
    // At 200,000 bytes a file, about 30 files make the 6 MB named in the trace; size 0 asks for
    // the ordinary small fixture. GEO.DAX is left out to make room for the link.
    ASSERT_TRUE(write_game_copy(tmp / "QOR", CopyOptions{.size = size, .leave_out = {"GEO.DAX"}}));
    // Linux reports a size of 0 for this file although reading it gives text, so room reserved
    // from the listed size would hold none of it.
    fs::create_symlink("/proc/self/status", tmp / "QOR" / "GEO.DAX");
    auto files = read_game_folder(tmp / "QOR");
    ASSERT_TRUE(files) << files.error();
    EXPECT_EQ(files->size(), 30u);
    for (const auto& name : test::game_copy_names()) {
      ASSERT_TRUE(files->contains(name)) << name;
      if (name == "GEO.DAX") {
        // The process status can change between two reads, so only its fixed beginning is compared
        // and not the whole contents.
        EXPECT_TRUE(files->at(name).starts_with("Name:")) << files->at(name).substr(0, 40);
      } else {
        // Compared as a bool so that a mismatch prints the name and not two strings of 200,000
        // bytes.
        EXPECT_TRUE(files->at(name) == test::slurp(tmp / "QOR" / name)) << name;
      }
    }
  }
}

}  // namespace
}  // namespace qor
