// The DOS-side files: which shipped files are put into the game folder, QORRUN.BAT, GAME.CFG and
// QOR.CFG, and what is recorded.
#include "core/constants.hpp"
#include "core/settings.hpp"
#include "game/dos_files.hpp"
#include "game/known_files.hpp"
#include "game_test_support.hpp"

#include "support/child.hpp"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qor {
namespace {

namespace fs = std::filesystem;
using test::GameEnv;
using test::shipped_content;

// Sets up a game folder and the records in env.settings, calls write_dos_files and compares the
// files, the records and the saved settings.json. Shipped files are replaced or left according to
// the digest in installed, the recorded dos_version and the force flag. GAME.CFG and QOR.CFG are
// merged with what the player already has in them. The records change in memory before the two
// configuration files are finished, and the settings are saved only when the whole call succeeds,
// so the failure tests look at both. Cases that might block or need a process limit run in a
// child.
const std::string OTHER = "a QOR.COM from somewhere else\r\n";
// The literals in the decision table are placed around this value: 1.4.9 is meant as older,
// 1.5.0-abcdef0 as the same version, 1.5.1-hotfix and 1.6.0 as newer. When DOS_FILES_VERSION moves
// on, they have to move with it.
const std::string LAUNCHER_DOS_VERSION(DOS_FILES_VERSION);

enum class InGame { Absent, Shipped, Other };
// What installed says about a shipped file. EqualsGameFile stands for the digest of OTHER, so it
// matches the file on the disk only in a case that uses InGame::Other.
enum class Row { None, EqualsGameFile, OtherDigest, Shipped };

// Each case puts all the shipped files into the same state and makes one call. For example, with
// OTHER on the disk, its digest recorded and 1.4.9 as the version, the file is replaced; with
// 1.5.1-hotfix recorded it stays, and so do its row and the version.
TEST(WriteDosFiles, DecisionTableOfTheShippedFiles) {
  struct Case {
    const char* what;
    bool force;
    std::string dos_version;
    Row row;
    InGame in_game;
    bool replaced;             // the game folder ends up with the shipped file (written anew)
    std::optional<Row> row_after;  // none: no row
    // Without force a newer recorded version survives even when an absent file had to be written;
    // with force the launcher's own version takes its place.
    std::string dos_version_after;
  } cases[] = {
      // No file in the game folder: always written, whatever force and the records say.
      {"absent", false, "", Row::None, InGame::Absent, true, Row::Shipped, LAUNCHER_DOS_VERSION},
      {"absent, newer DOS files recorded", false, "1.6.0", Row::OtherDigest, InGame::Absent, true, Row::Shipped,
       "1.6.0"},
      {"absent, force", true, "1.6.0", Row::None, InGame::Absent, true, Row::Shipped, LAUNCHER_DOS_VERSION},
      // Force off: only a file still exactly as last recorded is updated, and not over newer files.
      {"changed by someone else, no row", false, LAUNCHER_DOS_VERSION, Row::None, InGame::Other, false, std::nullopt,
       LAUNCHER_DOS_VERSION},
      {"changed since the record", false, LAUNCHER_DOS_VERSION, Row::OtherDigest, InGame::Other, false,
       Row::OtherDigest, LAUNCHER_DOS_VERSION},
      {"as recorded, same version", false, LAUNCHER_DOS_VERSION, Row::EqualsGameFile, InGame::Other, true, Row::Shipped,
       LAUNCHER_DOS_VERSION},
      {"as recorded, same version with another build", false, "1.5.0-abcdef0", Row::EqualsGameFile, InGame::Other, true,
       Row::Shipped, LAUNCHER_DOS_VERSION},
      {"as recorded, older version", false, "1.4.9", Row::EqualsGameFile, InGame::Other, true, Row::Shipped,
       LAUNCHER_DOS_VERSION},
      {"as recorded, no version", false, "", Row::EqualsGameFile, InGame::Other, true, Row::Shipped,
       LAUNCHER_DOS_VERSION},
      {"as recorded, newer version", false, "1.6.0", Row::EqualsGameFile, InGame::Other, false, Row::EqualsGameFile,
       "1.6.0"},
      {"as recorded, newer hotfix", false, "1.5.1-hotfix", Row::EqualsGameFile, InGame::Other, false,
       Row::EqualsGameFile, "1.5.1-hotfix"},
      {"already the shipped file, no row", false, LAUNCHER_DOS_VERSION, Row::None, InGame::Shipped, false, Row::Shipped,
       LAUNCHER_DOS_VERSION},
      {"already the shipped file, newer version", false, "1.6.0", Row::OtherDigest, InGame::Shipped, false,
       Row::Shipped, "1.6.0"},
      // Force on: the launcher's own files go back and its version is recorded again.
      {"force over a changed file", true, LAUNCHER_DOS_VERSION, Row::None, InGame::Other, true, Row::Shipped,
       LAUNCHER_DOS_VERSION},
      {"force over newer files", true, "1.6.0", Row::EqualsGameFile, InGame::Other, true, Row::Shipped,
       LAUNCHER_DOS_VERSION},
      {"force, already the shipped file", true, "1.6.0", Row::OtherDigest, InGame::Shipped, false, Row::Shipped,
       LAUNCHER_DOS_VERSION},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GameEnv env;
    fs::create_directories(env.game());
    env.settings.dos_version = c.dos_version;
    // Serves both the setup and the expected result, so a row is described by its meaning and not
    // by a digest. Only Shipped depends on the name. None has no digest, and both callers avoid
    // asking for one.
    auto digest_of = [&](Row row, std::string_view name) -> std::string {
      switch (row) {
        case Row::EqualsGameFile:
          return md5_hex(OTHER);
        case Row::OtherDigest:
          return md5_hex("something older");
        case Row::Shipped:
          return md5_hex(shipped_content(name));
        case Row::None:
          break;
      }
      return {};
    };
    for (std::string_view name : SHIPPED_DOS_FILES) {
      const fs::path file = env.game() / name;
      if (c.in_game == InGame::Shipped) test::write(file, shipped_content(name));
      if (c.in_game == InGame::Other) test::write(file, OTHER);
      // The file must look older than old_stamp below, or the check of the modification time could
      // not tell an untouched file from one just written.
      if (c.in_game != InGame::Absent) test::set_old_mtime(file);
      if (c.row != Row::None) env.settings.installed[std::string(name)] = digest_of(c.row, name);
    }
    // A record for a file that is not shipped. It must come through every case unchanged.
    env.settings.installed["OTHER.COM"] = "kept as it is";
    // 300 days back: between the old time given to the files above and the time of the call.
    const auto old_stamp = fs::file_time_type::clock::now() - std::chrono::hours(24 * 300);

    ASSERT_TRUE(write_dos_files(env.data_dir, env.settings, env.emulator, c.force));

    for (std::string_view name : SHIPPED_DOS_FILES) {
      SCOPED_TRACE(std::string(name));
      const fs::path file = env.game() / name;
      // Where the shipped content was there from the start, it is expected whether or not anything
      // was written; only the modification time in the next check separates the two.
      const std::string want = c.replaced || c.in_game == InGame::Shipped ? shipped_content(name) : OTHER;
      EXPECT_EQ(test::slurp(file), want);
      EXPECT_EQ(test::mtime(file) > old_stamp, c.replaced) << "written only when replaced";
      const auto& installed = env.settings.installed;
      if (c.row_after) {
        ASSERT_TRUE(installed.contains(std::string(name)));
        EXPECT_EQ(installed.at(std::string(name)), digest_of(*c.row_after, name));
      } else {
        EXPECT_FALSE(installed.contains(std::string(name)));
      }
    }
    EXPECT_EQ(env.settings.installed.at("OTHER.COM"), "kept as it is");
    EXPECT_EQ(env.settings.dos_version, c.dos_version_after);
    // Reads the settings back from the disk, so a record changed only in memory would fail here.
    EXPECT_EQ(load_settings(env.data_dir), env.settings) << "saved";
  }
}

TEST(WriteDosFiles, QorRunBatIsWrittenEveryTime) {
  GameEnv env;
  fs::create_directories(env.game());
  // Old content without any record: a shipped file in this state would be left alone without
  // force, but the batch file is replaced.
  test::write(env.game() / "QORRUN.BAT", "old");
  ASSERT_TRUE(write_dos_files(env.data_dir, env.settings, env.emulator, false));
  const std::string bat = test::slurp(env.game() / "QORRUN.BAT");
  EXPECT_EQ(bat.size(), 84u);
  // IF ERRORLEVEL n is true for n and anything higher, so 7 has to be tested before 6. Exit code 6
  // fails the first test and starts QOR again, 7 goes to END, and 0 to 5 pass both tests and reach
  // END by themselves.
  EXPECT_EQ(bat, "@ECHO OFF\r\n:AGAIN\r\nQOR\r\nIF ERRORLEVEL 7 GOTO END\r\nIF ERRORLEVEL 6 GOTO AGAIN\r\n:END\r\n");
}

TEST(WriteDosFiles, Failures) {
  // Used both as the error put into env.emulator and as the expected result, because the text has
  // to come through unchanged.
  const std::string missing_emulator = "DOSBox is missing (/x/dosbox). Please download QOR Varnholt again.";
  // setup runs after the game folder has been created, so it can remove that folder or put a
  // folder where a file should go. The configuration files are the point where records_kept turns
  // false: by then the shipped files are in place and recorded.
  struct Case {
    const char* what;
    std::function<void(GameEnv&)> setup;
    std::string failure;
    bool records_kept;  // installed and dos_version unchanged in the state
  } cases[] = {
      {"no emulator", [&](GameEnv& e) { e.emulator = std::unexpected(missing_emulator); }, missing_emulator, true},
      {"a shipped file missing", [](GameEnv& e) { fs::remove(e.files_dir / "QORSETUP.COM"); },
       "QORSETUP.COM missing from the launcher: No such file or directory", true},
      {"a shipped file that is a folder",
       [](GameEnv& e) {
         // The file has to go first, since a folder cannot be created under a name that is taken.
         fs::remove(e.files_dir / "HALL.DAX");
         fs::create_directory(e.files_dir / "HALL.DAX");
       },
       "HALL.DAX missing from the launcher: Is a directory", true},
      {"no game folder", [](GameEnv& e) { fs::remove_all(e.game()); }, "QOR.COM: No such file or directory", true},
      {"a folder where QORSETUP.COM goes", [](GameEnv& e) { fs::create_directories(e.game() / "QORSETUP.COM"); },
       "QORSETUP.COM: Is a directory", true},
      {"a folder where QORRUN.BAT goes", [](GameEnv& e) { fs::create_directories(e.game() / "QORRUN.BAT"); },
       "Is a directory", true},
      {"a folder where GAME.CFG goes", [](GameEnv& e) { fs::create_directories(e.game() / "GAME.CFG"); },
       "GAME.CFG: Is a directory", false},
      {"a folder where QOR.CFG goes", [](GameEnv& e) { fs::create_directories(e.game() / "QOR.CFG"); },
       "QOR.CFG: Is a directory", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GameEnv env;
    fs::create_directories(env.game());
    // An older version than the launcher's, so an update of the records would be visible in the
    // comparison.
    env.settings.dos_version = "1.4.0";
    c.setup(env);
    // Copied after setup, so that only changes made by the call itself count.
    const Settings before = env.settings;
    auto result = write_dos_files(env.data_dir, env.settings, env.emulator, false);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.failure);
    if (c.records_kept) {
      EXPECT_EQ(env.settings, before);
    } else {
      EXPECT_EQ(env.settings.dos_version, LAUNCHER_DOS_VERSION) << "kept in memory";
      // QOR.COM, QORSETUP.COM and HALL.DAX. The batch file and the configuration files get no row.
      EXPECT_EQ(env.settings.installed.size(), 3u);
    }
    EXPECT_FALSE(fs::exists(env.data_dir / "settings.json")) << "not saved after a failure";
  }
}

TEST(WriteDosFiles, NoEmulatorWritesNothing) {
  GameEnv env;
  fs::create_directories(env.game());
  env.emulator = std::unexpected(std::string("DOSBox is missing (x). Please download QOR Varnholt again."));
  // Force is on, the setting that otherwise writes the most. The folder must stay empty, so the
  // emulator has to be checked before the first file, the batch file included.
  ASSERT_FALSE(write_dos_files(env.data_dir, env.settings, env.emulator, true));
  EXPECT_TRUE(test::file_names(env.game()).empty());
}

// Every line gets its ending, the last one too, so an empty string in the list stands for an empty
// line and not for nothing.
std::string crlf(std::initializer_list<std::string_view> lines) {
  std::string out;
  for (auto line : lines) {
    out += line;
    out += "\r\n";
  }
  return out;
}

// The sixth line, the folder, is the one the launcher sets in a file it otherwise keeps. The other
// nine are used when there is no file worth keeping.
const std::string GAME_CFG_DEFAULT = crlf({"2.22", "E", "P", "", "F", "X:\\QOR\\", "N", "Y", "Y", "4"});

TEST(WriteDosFiles, GameCfg) {
  // Ten lines: 18 characters of text and 20 of line ends.
  ASSERT_EQ(GAME_CFG_DEFAULT.size(), 38u);
  // No value in before means no file. An existing file is kept if its first line is 2.22, spaces
  // around it ignored, and it has at least ten lines; otherwise the default replaces it whole. In
  // a kept file the sixth line is set, LF becomes CRLF, lines after the tenth remain, and a byte
  // that is not valid UTF-8 becomes the three bytes EF BF BD.
  struct Case {
    const char* what;
    std::optional<std::string> before;
    std::string after;
  } cases[] = {
      {"absent", std::nullopt, GAME_CFG_DEFAULT},
      {"empty", "", GAME_CFG_DEFAULT},
      {"a 2.22 file of 12 lines with spaces and another drive",
       crlf({" 2.22 ", "E", "P", "", "F", "C:\\GAMES\\QOR\\", "N", "Y", "Y", "4", "eleven", "twelve"}),
       crlf({" 2.22 ", "E", "P", "", "F", "X:\\QOR\\", "N", "Y", "Y", "4", "eleven", "twelve"})},
      {"nine lines", crlf({"2.22", "E", "P", "", "F", "X:\\QOR\\", "N", "Y", "Y"}), GAME_CFG_DEFAULT},
      {"another version", crlf({"2.21", "E", "P", "", "F", "X:\\QOR\\", "N", "Y", "Y", "4"}), GAME_CFG_DEFAULT},
      {"LF line ends and no final line end", "2.22\nV\nP\n\nF\nC:\\\nN\nY\nY\n4",
       crlf({"2.22", "V", "P", "", "F", "X:\\QOR\\", "N", "Y", "Y", "4"})},
      {"a final line end adds no empty line", "2.22\nE\nP\n\nF\nC:\\\nN\nY\nY\n",
       GAME_CFG_DEFAULT},  // nine lines once split
      {"invalid UTF-8 in a kept line", crlf({"2.22", "E\xFF", "P", "", "F", "C:\\", "N", "Y", "Y", "4"}),
       crlf({"2.22", "E\xEF\xBF\xBD", "P", "", "F", "X:\\QOR\\", "N", "Y", "Y", "4"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GameEnv env;
    fs::create_directories(env.game());
    if (c.before) test::write(env.game() / "GAME.CFG", *c.before);
    ASSERT_TRUE(write_dos_files(env.data_dir, env.settings, env.emulator, false));
    EXPECT_EQ(test::slurp(env.game() / "GAME.CFG"), c.after);
  }
}

TEST(WriteDosFiles, QorCfg) {
  const std::string host = QOR_TEST_SITE_HOST;
  // The temporary string behind c_str() lives until the end of the whole expression. By then crlf
  // has copied the characters into its own result.
  const std::string owned_default = crlf(
      {"PORT=1", "CONNECT=INTERNET", ("PHONE=" + host + ":5000").c_str(), "SPEED=19200"});
  // Lines with an owned key are dropped and the four owned lines are put at the end in a fixed
  // order; the player's lines stay before them. The heading appears only when no line of the
  // player's is left. Keys match whole and in any case, so PHONEBOOK is kept, while a bare Port
  // goes. The bytes C5 BF are a long s, which Unicode folds to S, so that line counts as SPEED.
  struct Case {
    const char* what;
    std::optional<std::string> before;
    // Spaces and tabs around it are cut off, and if nothing remains the default host with port
    // 5000 is used. A line break inside it, the NEL character C2 85 included, also leads to the
    // default.
    std::string server;
    std::string after;
  } cases[] = {
      {"absent", std::nullopt, "", crlf({"; Duskhollow Varnholt - written by the launcher"}) + owned_default},
      {"only owned keys", "PHONE=1234\r\nPORT=2\r\n", "",
       crlf({"; Duskhollow Varnholt - written by the launcher"}) + owned_default},
      {"LF ends, owned keys in another order, the player's lines kept in order",
       "NAME=Aldric\nSPEED=2400\nPHONE=555-1234\nCOLOR=1\nPORT=2\nCONNECT=MODEM\n", "",
       crlf({"NAME=Aldric", "COLOR=1"}) + owned_default},
      {"keys in any case, with spaces, or alone",
       "; my settings\r\n\r\n phone = 555\r\nPort\r\nconnect=x\r\n\xC5\xBFpeed=1\r\nPHONEBOOK=keep\r\n", "",
       crlf({"; my settings", "", "PHONEBOOK=keep"}) + owned_default},
      {"a server with spaces around it", std::nullopt, "  host.example:2323 \t",
       crlf({"; Duskhollow Varnholt - written by the launcher", "PORT=1", "CONNECT=INTERNET", "PHONE=host.example:2323",
             "SPEED=19200"})},
      {"a server of spaces only", "NAME=x\r\n", "   ", crlf({"NAME=x"}) + owned_default},
      {"invalid UTF-8 in a kept line", "NAME=Al\xE9ric\nPORT=3\n", "",
       crlf({"NAME=Al\xEF\xBF\xBDric"}) + owned_default},
      // The settings never hold such a server; should one reach this far, it adds no lines.
      {"a server holding line breaks dials the default", "NAME=x\r\n", "evil:5000\r\nPORT=4\r\nCONNECT=DIRECT",
       crlf({"NAME=x"}) + owned_default},
      {"a server holding a NEL dials the default", "NAME=x\r\n", "evil:5000\xC2\x85PORT=4",
       crlf({"NAME=x"}) + owned_default},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GameEnv env;
    fs::create_directories(env.game());
    env.settings.server = c.server;
    // With no value the file is not created at all, which is a different case from an empty one.
    if (c.before) test::write(env.game() / "QOR.CFG", *c.before);
    ASSERT_TRUE(write_dos_files(env.data_dir, env.settings, env.emulator, false));
    EXPECT_EQ(test::slurp(env.game() / "QOR.CFG"), c.after);
  }
}

TEST(WriteDosFiles, FilesAlreadyRightKeepTheirModificationTime) {
  GameEnv env;
  fs::create_directories(env.game());
  // The first call only brings every file to its right state; the times are set back afterwards,
  // so any later write would show.
  ASSERT_TRUE(write_dos_files(env.data_dir, env.settings, env.emulator, true));
  // QORRUN.BAT is not in this list because it is written on each call.
  const std::vector<std::string> names = {"GAME.CFG", "QOR.CFG", "QOR.COM", "QORSETUP.COM", "HALL.DAX"};
  for (const auto& name : names) test::set_old_mtime(env.game() / name);
  std::map<std::string, fs::file_time_type> stamps;
  // Read back from the disk instead of computed, since a file system may store times more coarsely
  // than the clock gives them.
  for (const auto& name : names) stamps[name] = test::mtime(env.game() / name);

  ASSERT_TRUE(write_dos_files(env.data_dir, env.settings, env.emulator, false));
  // Once without and once with force: even force does not rewrite a file whose content is already
  // right.
  ASSERT_TRUE(write_dos_files(env.data_dir, env.settings, env.emulator, true));
  for (const auto& name : names) EXPECT_EQ(test::mtime(env.game() / name), stamps[name]) << name;

  // An invalid byte in a line the launcher keeps is no change of the text it reads.
  test::write(env.game() / "QOR.CFG", "NAME=\xFF\r\nPORT=1\r\nCONNECT=INTERNET\r\nPHONE=" +
                                          std::string(QOR_TEST_SITE_HOST) + ":5000\r\nSPEED=19200\r\n");
  test::set_old_mtime(env.game() / "QOR.CFG");
  // A new reference time is needed, because the file has just been written by the test and set
  // back again.
  const auto stamp = test::mtime(env.game() / "QOR.CFG");
  ASSERT_TRUE(write_dos_files(env.data_dir, env.settings, env.emulator, false));
  EXPECT_EQ(test::mtime(env.game() / "QOR.CFG"), stamp);

  // A changed server is a change.
  env.settings.server = "other.example:5000";
  ASSERT_TRUE(write_dos_files(env.data_dir, env.settings, env.emulator, false));
  EXPECT_NE(test::mtime(env.game() / "QOR.CFG"), stamp);
  // The server goes into QOR.CFG alone, so the other configuration file must not be touched by the
  // change.
  EXPECT_EQ(test::mtime(env.game() / "GAME.CFG"), stamps["GAME.CFG"]);
}

TEST(WriteDosFiles, TheDevelopmentStandInsAreUsable) {
  const fs::path built = QOR_DOS_FILES_BUILT_DIR;
  const std::string qor = test::slurp(built / "QOR.COM");
  const std::string setup = test::slurp(built / "QORSETUP.COM");
  ASSERT_FALSE(qor.empty());
  ASSERT_FALSE(setup.empty());
  ASSERT_FALSE(test::slurp(built / "HALL.DAX").empty());
  // A .COM program that prints with INT 21h/09h and ends with INT 21h/4Ch and its errorlevel.
  EXPECT_NE(qor.find("\xB4\x09\xCD\x21"), std::string::npos);
  // The bytes B8 07 4C load AX with 4C07h, low byte first: function 4Ch with exit code 7. In
  // QORRUN.BAT that code leads to END, so the program is not started again.
  EXPECT_NE(qor.find("\xB8\x07\x4C\xCD\x21"), std::string::npos) << "QOR.COM ends with errorlevel 7";
  // The length 5 is needed because the second byte is zero. Without it the string would end after
  // B8, and a match would prove nothing.
  EXPECT_NE(setup.find(std::string("\xB8\x00\x4C\xCD\x21", 5)), std::string::npos) << "QORSETUP.COM ends with 0";
  EXPECT_NE(qor.find("development stand-in"), std::string::npos);
  EXPECT_NE(setup.find("development stand-in"), std::string::npos);

  GameEnv env;
  // Takes the shipped files from the build folder in place of the ones GameEnv prepared.
  env.emulator = EmulatorPaths{env.tmp / "dosbox", built};
  fs::create_directories(env.game());
  ASSERT_TRUE(write_dos_files(env.data_dir, env.settings, env.emulator, false));
  // Compared with the bytes read from the build folder, so the program has to arrive unchanged.
  EXPECT_EQ(test::slurp(env.game() / "QOR.COM"), qor);
}

TEST(WriteDosFiles, FilesThatAreNoFilesCountAsUnreadableAndAreReplaced) {
  GameEnv env;
  fs::create_directories(env.game());
  ASSERT_EQ(::mkfifo((env.game() / "GAME.CFG").c_str(), 0644), 0);
  // Reading this to its end would never finish, so the link must be recognised by what it leads to
  // and not by trying to read it.
  fs::create_symlink("/dev/zero", env.game() / "QOR.CFG");
  // A shipped file with no row in installed. As a regular file with other content it would stay
  // without force; a pipe is replaced all the same.
  ASSERT_EQ(::mkfifo((env.game() / "QOR.COM").c_str(), 0644), 0);
  // In a child with an alarm: an open that waits for a FIFO's writer ends it within seconds.
  const std::string outcome = test::run_in_child([&] {
    ::alarm(10);
    // The parent sees the results on the disk, but the child's changes to env.settings stay in the
    // child, so only files are checked afterwards.
    auto written = write_dos_files(env.data_dir, env.settings, env.emulator, false);
    return written ? std::string("written") : written.error();
  });
  EXPECT_EQ(outcome, "written");
  // Kinds first: reading a FIFO that is still there would hold the test itself.
  for (const char* name : {"GAME.CFG", "QOR.CFG", "QOR.COM"}) {
    // symlink_status does not follow links, so QOR.CFG must have become a file of its own: writing
    // through the link into /dev/zero would fail this check.
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(env.game() / name))) << name;
  }
  EXPECT_EQ(test::slurp(env.game() / "GAME.CFG"), GAME_CFG_DEFAULT);
  // The heading is expected because an unreadable file offers no lines of the player's to keep.
  EXPECT_EQ(test::slurp(env.game() / "QOR.CFG"),
            crlf({"; Duskhollow Varnholt - written by the launcher", "PORT=1", "CONNECT=INTERNET",
                  "PHONE=" + default_server(), "SPEED=19200"}));
  EXPECT_EQ(test::slurp(env.game() / "QOR.COM"), shipped_content("QOR.COM"));
}

// A configuration file that is there but cannot be read whole is not rewritten from nothing:
// the player's own lines in it would be lost.
TEST(WriteDosFiles, AFileThatCannotBeReadWholeIsLeftAsItIs) {
  const std::size_t limit = std::size_t{1} << 20;
  // Fills up with spaces to the exact size wanted. They form one last line without a line end, and
  // the real lines stay at the start.
  auto padded = [](std::string lines, std::size_t size) {
    lines.resize(size, ' ');
    return lines;
  };
  // Holds a line of its own and another folder, so it is a file the launcher would normally change
  // and keep. Left untouched, it shows that the size was what stopped the call.
  const std::string game_cfg = crlf({"2.22", "E", "P", "", "F", "C:\\", "N", "Y", "Y", "4", "MINE"});
  const std::string qor_cfg = crlf({"NAME=Aldric", "PORT=2"});
  struct Case {
    const char* what;
    std::string name;
    std::function<void(const fs::path&)> make;
    std::string failure;  // empty: written, the player's lines kept
  } cases[] = {
      {"GAME.CFG one byte past 1 MiB", "GAME.CFG",
       [&](const fs::path& p) { test::write(p, padded(game_cfg, limit + 1)); },
       "GAME.CFG is too big to be a game file."},
      {"QOR.CFG one byte past 1 MiB", "QOR.CFG", [&](const fs::path& p) { test::write(p, padded(qor_cfg, limit + 1)); },
       "QOR.CFG is too big to be a game file."},
      {"QOR.CFG of exactly 1 MiB", "QOR.CFG", [&](const fs::path& p) { test::write(p, padded(qor_cfg, limit)); }, ""},
      // A regular file that fails on read, for root too: offset 0 of a process's memory is unmapped.
      {"QOR.CFG that fails on read", "QOR.CFG", [](const fs::path& p) { fs::create_symlink("/proc/self/mem", p); },
       "QOR.CFG: Input/output error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GameEnv env;
    fs::create_directories(env.game());
    const fs::path path = env.game() / c.name;
    c.make(path);
    // The link to the process's memory cannot be read for a comparison, so a marker is kept for it
    // and the target of the link is checked later.
    const auto before = fs::symlink_status(path).type() == fs::file_type::symlink ? std::string("a link")
                                                                                  : test::slurp(path);
    auto written = write_dos_files(env.data_dir, env.settings, env.emulator, false);
    EXPECT_EQ(written ? std::string() : written.error(), c.failure);
    if (c.failure.empty()) {
      // Exactly 1 MiB is still read whole. PORT=2 is owned by the launcher and may go, but the
      // first line has to stay.
      EXPECT_TRUE(test::slurp(path).starts_with("NAME=Aldric\r\n")) << "the player's line is kept";
      continue;
    }
    if (before == "a link") {
      // The link itself must survive; a new regular file in its place would make read_symlink
      // fail.
      EXPECT_EQ(fs::read_symlink(path), "/proc/self/mem");
    } else {
      EXPECT_EQ(test::slurp(path), before);
    }
    EXPECT_FALSE(fs::exists(env.data_dir / "settings.json")) << "not saved after a failure";
  }
}

TEST(WriteDosFiles, AWriteCutShortKeepsThePlayersLines) {
  GameEnv env;
  fs::create_directories(env.game());
  // Puts everything in place first, so that in the limited call below the shipped files and
  // GAME.CFG are already right and QOR.CFG is the one that needs a large write.
  ASSERT_TRUE(write_dos_files(env.data_dir, env.settings, env.emulator, true));
  // The player's own lines, long enough that the rewritten file passes the size limit below.
  std::string players;
  // Stops at the first length of 5000 or more, well past the 4096 bytes allowed below, so the
  // rewritten file cannot fit even before the owned lines are added.
  for (int i = 0; players.size() < 5000; ++i) players += "NAME" + std::to_string(i) + "=Hero of the Hall\r\n";
  test::write(env.game() / "QOR.CFG", players);
  env.settings.server = "elsewhere:5000";
  // Writes past 4096 bytes fail with EFBIG, as they fail with ENOSPC on a full disk.
  const std::string outcome = test::run_in_child([&] {
    // By default this signal ends the process as soon as the limit is passed. Ignored, it lets the
    // write return an error that the code can report.
    std::signal(SIGXFSZ, SIG_IGN);
    // QORRUN.BAT, written on each call, is only 84 bytes and stays below this. The limit applies
    // to the whole process, which is why it is set in the child.
    struct rlimit limit{4096, 4096};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("no limit");
    auto written = write_dos_files(env.data_dir, env.settings, env.emulator, false);
    return written ? std::string("written") : written.error();
  });
  EXPECT_EQ(outcome, "QOR.CFG: File too large");
  // The old text must still be there complete, so the new one may not be written over it in place:
  // a write cut off at 4096 bytes would already have destroyed lines.
  EXPECT_EQ(test::slurp(env.game() / "QOR.CFG"), players);
  // The exact list of names also shows that the failed attempt leaves no partial file beside the
  // real ones.
  EXPECT_EQ(test::file_names(env.game()),
            (std::vector<std::string>{"GAME.CFG", "HALL.DAX", "QOR.CFG", "QOR.COM", "QORRUN.BAT", "QORSETUP.COM"}));
}

}  // namespace
}  // namespace qor
