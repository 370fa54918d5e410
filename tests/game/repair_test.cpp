// Repair: the working copy put back from the pristine copy, and the DOS-side files with force.
#include "core/constants.hpp"
#include "fixture/game_fixture.hpp"
#include "game/add_copy.hpp"
#include "game/repair.hpp"
#include "game_test_support.hpp"
#include "support/outcome.hpp"

#include <gtest/gtest.h>

namespace qor {
namespace {

namespace fs = std::filesystem;
using test::GameEnv;

constexpr const char* REPAIRED = "Game files put back as you added them.";

// A data folder after a successful add of the fixture copy.
void add_fixture_copy(GameEnv& env) {
  // ASSERT_TRUE needs a function returning void, and on failure it leaves only this helper, not
  // the test that called it.
  ASSERT_TRUE(test::write_game_copy(env.tmp / "copy"));
  Outcome outcome = add_game_copy(env.data_dir, env.settings, env.emulator, env.tmp / "copy");
  ASSERT_TRUE(test::is_notice(outcome, "Your game files are in. Press Play!"));
}

TEST(Repair, PutsDeletedAndDamagedFilesBackAndKeepsTheGamesOwn) {
  GameEnv env;
  add_fixture_copy(env);
  fs::remove(env.game() / "GEO.DAX");
  test::write(env.game() / "PIC.DAX", "damaged");
  fs::remove(env.game() / "DISK.1");
  // A saved game is not one of the copy's 30 names, so the repair has to leave it alone.
  test::write(env.game() / "CHAR1.SAV", "a saved hero");
  test::write(env.game() / "GAME.CFG", "2.22\r\nE\r\nP\r\n\r\nF\r\nC:\\\r\nN\r\nY\r\nY\r\n4\r\nmine\r\n");
  fs::remove(env.game() / "QORRUN.BAT");
  // Backdated by a year so that any rewrite of a pristine file would give it a visibly newer time.
  // The stamp is read back from disk afterwards, as the file system may round the time that was
  // set.
  for (const auto& name : test::game_copy_names()) test::set_old_mtime(env.original() / name);
  const auto stamp = test::mtime(env.original() / "PIC.DAX");

  EXPECT_TRUE(test::is_notice(repair_game_files(env.data_dir, env.settings, env.emulator), REPAIRED));
  test::expect_fixture_copy(env.game(), test::fixture_disk_1());
  EXPECT_EQ(test::slurp(env.game() / "CHAR1.SAV"), "a saved hero");
  EXPECT_EQ(test::slurp(env.game() / "GAME.CFG"),
            "2.22\r\nE\r\nP\r\n\r\nF\r\nX:\\QOR\\\r\nN\r\nY\r\nY\r\n4\r\nmine\r\n");
  EXPECT_TRUE(fs::exists(env.game() / "QORRUN.BAT"));
  EXPECT_EQ(test::mtime(env.original() / "PIC.DAX"), stamp) << "the pristine copy is only read";
}

TEST(Repair, RecreatesAMissingWorkingFolder) {
  GameEnv env;
  add_fixture_copy(env);
  fs::remove_all(env.data_dir / "game");
  Outcome outcome = repair_game_files(env.data_dir, env.settings, env.emulator);
  EXPECT_TRUE(test::is_notice(outcome, REPAIRED));
  test::expect_fixture_copy(env.game(), test::fixture_disk_1());
  // QOR.COM is not part of the pristine copy; it comes from the launcher's shipped files, so this
  // shows that the DOS-side step ran as well.
  EXPECT_EQ(test::slurp(env.game() / "QOR.COM"), test::shipped_content("QOR.COM"));
}

TEST(Repair, AMissingPristineFileFailsWithItsPathAndWritesNothing) {
  for (const char* lost : {"DISK.1", "GAME.EXE", "WILDCOM.DAX"}) {
    SCOPED_TRACE(lost);
    GameEnv env;
    add_fixture_copy(env);
    fs::remove(env.original() / lost);
    // The working folder is broken in three ways beforehand, so that even a partial repair would
    // show.
    fs::remove(env.game() / "GEO.DAX");
    test::write(env.game() / "PIC.DAX", "damaged");
    test::write(env.game() / "QOR.COM", "changed");
    EXPECT_TRUE(test::is_failure(repair_game_files(env.data_dir, env.settings, env.emulator),
                                 (env.original() / lost).string() + ": No such file or directory"));
    EXPECT_FALSE(fs::exists(env.game() / "GEO.DAX"));
    EXPECT_EQ(test::slurp(env.game() / "PIC.DAX"), "damaged");
    EXPECT_EQ(test::slurp(env.game() / "QOR.COM"), "changed");
  }
}

TEST(Repair, PutsTheLaunchersLobbyProgramBackOverANewerOne) {
  GameEnv env;
  add_fixture_copy(env);
  // What a game-file update of a later version leaves behind.
  test::write(env.game() / "QOR.COM", "QOR.COM 1.6.0");
  // Settings and disk agree on the newer program, so it looks properly installed and not altered
  // by hand. The repair still replaces it and has to take the recorded digest and version back
  // with it.
  env.settings.installed["QOR.COM"] = md5_hex("QOR.COM 1.6.0");
  env.settings.dos_version = "1.6.0";

  Outcome outcome = repair_game_files(env.data_dir, env.settings, env.emulator);
  EXPECT_TRUE(test::is_notice(outcome, REPAIRED));
  EXPECT_EQ(test::slurp(env.game() / "QOR.COM"), test::shipped_content("QOR.COM"));
  EXPECT_EQ(env.settings.installed["QOR.COM"], md5_hex(test::shipped_content("QOR.COM")));
  EXPECT_EQ(env.settings.dos_version, DOS_FILES_VERSION);
}

TEST(Repair, WriteAndDosSideFailuresAreTheOutcome) {
  {
    GameEnv env;
    add_fixture_copy(env);
    fs::remove(env.game() / "SKY.DAX");
    // A folder under the file's name makes the write fail, while the pristine copy stays complete.
    fs::create_directory(env.game() / "SKY.DAX");
    EXPECT_TRUE(
        test::is_failure(repair_game_files(env.data_dir, env.settings, env.emulator), "SKY.DAX: Is a directory"));
  }
  {
    GameEnv env;
    add_fixture_copy(env);
    // The game files can all be put back here; it is the DOS-side step that fails, and its error
    // becomes the result of the whole repair.
    fs::remove(env.files_dir / "QOR.COM");
    EXPECT_TRUE(test::is_failure(repair_game_files(env.data_dir, env.settings, env.emulator),
                                 "QOR.COM missing from the launcher: No such file or directory"));
  }
}

}  // namespace
}  // namespace qor
