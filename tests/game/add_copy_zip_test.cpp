// Adding a copy from a .zip: archives made by real tools, and the shapes the archive rules decide.
#include "fixture/game_fixture.hpp"
#include "game/add_copy.hpp"
#include "game/game_zip.hpp"
#include "game_test_support.hpp"
#include "support/outcome.hpp"

#include <gtest/gtest.h>

namespace qor {
namespace {

namespace fs = std::filesystem;
using test::CopyOptions;
using test::fixture_content;
using test::GameEnv;
using test::RawZipEntry;
using test::write_game_copy;
using test::ZipTool;

// Also the success marker of the tables below: where a case's status equals this text, the written
// files are compared, and in the archive rules any other status requires that nothing was written.
constexpr const char* ADDED = "Your game files are in. Press Play!";

// The name is the bare upper-case game file name without its folder in the archive: a bad
// QOR/GEO.DAX is reported as GEO.DAX. The error is the zip library's own text for the entry.
std::string unpack_failure(const std::string& name, const std::string& error) {
  return "Can't unpack " + name + " from that zip (" + error +
         "). Old zips sometimes use a packing method we can't read: unzip it yourself and pick the folder instead.";
}

// The fixture copy as raw entries below a prefix, in the fixture's name order.
std::vector<RawZipEntry> raw_copy(const std::string& prefix, bool deflate = true) {
  std::vector<RawZipEntry> entries;
  for (const auto& [name, content] : test::fixture_file_set()) {
    // The prefix is joined as it stands, so it must bring its own separator: "QOR/" gives
    // QOR/GEO.DAX and "GAMES\QOR\" gives names with backslashes.
    entries.push_back({prefix + name, content, deflate});
  }
  return entries;
}

// Makes room for a replacement entry under another spelling, position or content. The match is on
// the exact prefixed name, so a name outside the set leaves the copy whole.
std::vector<RawZipEntry> raw_copy_without(const std::string& prefix, const std::string& name) {
  auto entries = raw_copy(prefix);
  std::erase_if(entries, [&](const RawZipEntry& e) { return e.name == prefix + name; });
  return entries;
}

fs::path write_raw(const GameEnv& env, const std::vector<RawZipEntry>& entries, const char* name = "copy.zip") {
  // The archive lies beside the data folder and not in it, so the checks that nothing was written
  // are not disturbed by it.
  const fs::path archive = env.tmp / name;
  test::write(archive, test::raw_zip(entries));
  return archive;
}

class ZipTools : public ::testing::TestWithParam<ZipTool> {};

// Runs three folder shapes for each zip tool, so that differences in how the tools write their
// archives cannot change what is found.
TEST_P(ZipTools, AddsArchivesMadeByTheTool) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& root)> make;
  } cases[] = {
      {"a game folder inside", [](const fs::path& r) { write_game_copy(r / "QOR"); }},
      {"the game at the top", [](const fs::path& r) { write_game_copy(r); }},
      {"deep inside with lower-case names",
       [](const fs::path& r) {
         CopyOptions o;
         o.lower_case = true;
         write_game_copy(r / "Games/Skarnel/qor", o);
         // A file outside the game folder, which must neither be copied nor lead the search to the
         // wrong prefix.
         test::write(r / "Games/readme.txt", "extra");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GameEnv env;
    c.make(env.tmp / "player");
    ASSERT_TRUE(test::make_zip(env.tmp / "player", env.tmp / "copy.zip", GetParam()));
    EXPECT_TRUE(test::is_notice(add_game_copy(env.data_dir, env.settings, env.emulator, env.tmp / "copy.zip"), ADDED));
    test::expect_fixture_copy(env.original(), test::fixture_disk_1());
    test::expect_fixture_copy(env.game(), test::fixture_disk_1());
    // Exactly the 28 DAX files, GAME.EXE and DISK.1, so neither an extra file nor a second
    // spelling got in.
    EXPECT_EQ(test::file_names(env.original()).size(), 30u);
  }
}

TEST_P(ZipTools, FolderShapesInToolMadeArchives) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& root)> make;
    std::string status;
  } cases[] = {
      {"QOR/GAME.EXE and QOR/BACKUP/GAME.EXE: the shorter wins",
       [](const fs::path& r) {
         write_game_copy(r / "QOR");
         CopyOptions backup;
         // Variant 2 and the broken GEO.DAX both mark the backup: taking its GAME.EXE would fail
         // the comparison, and taking its GEO.DAX would fail the completeness check.
         backup.game_exe_variant = 2;
         write_game_copy(r / "QOR/BACKUP", backup);
         test::write(r / "QOR/BACKUP/GEO.DAX", "broken backup");
       },
       ADDED},
      {"qor/GAME.EXE beside QOR/*.DAX: the prefix keeps its case",
       [](const fs::path& r) {
         CopyOptions o;
         o.leave_out = {"GAME.EXE"};
         write_game_copy(r / "QOR", o);
         // On a case-sensitive file system this makes a second folder beside QOR. GAME.EXE then
         // sets the prefix qor/, under which no DAX file lies, so all 28 are reported missing.
         // DISK.1 is not listed because a default stands in for it.
         test::write(r / "qor/GAME.EXE", fixture_content("GAME.EXE"));
       },
       "This copy isn't complete 2.22 game files.\nMissing: 8X8D.DAX, BACK.DAX, BODY.DAX, CBODY.DAX, CHEAD.DAX, "
       "COMSPR.DAX, CPIC.DAX, DUNGCOM.DAX, ECL0.DAX, ECL1.DAX, ECL2.DAX, ECL3.DAX, ECL5.DAX, GEO.DAX, HEAD.DAX, "
       "ITEM.DAX, MONCHA.DAX, MONCHR.DAX, MONITM.DAX, MONSPC.DAX, PIC.DAX, RANDCOM.DAX, SKY.DAX, SPRIT.DAX, "
       "SUPPORT.DAX, TITLE.DAX, WALLDEF.DAX, WILDCOM.DAX"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GameEnv env;
    c.make(env.tmp / "player");
    ASSERT_TRUE(test::make_zip(env.tmp / "player", env.tmp / "copy.zip", GetParam()));
    Outcome outcome = add_game_copy(env.data_dir, env.settings, env.emulator, env.tmp / "copy.zip");
    EXPECT_EQ(test::shown(outcome), c.status);
    if (c.status == ADDED) test::expect_fixture_copy(env.original(), test::fixture_disk_1());
  }
}

// The last argument names each instance after its tool, so a failure shows which tool's archive
// caused it. GoogleTest allows only letters, digits and underscores in these names.
INSTANTIATE_TEST_SUITE_P(AddCopyZip, ZipTools, ::testing::Values(ZipTool::Libzip, ZipTool::InfoZip, ZipTool::Python),
                         [](const auto& info) { return std::string(test::zip_tool_name(info.param)); });

// Archives built entry by entry, for shapes where order, spelling or header fields matter. The
// shortest path to GAME.EXE wins: QOR/GAME.EXE has 12 characters against 19 for
// QOR/BACKUP/GAME.EXE. At equal length the earlier entry wins, so B/GAME.EXE beats A/GAME.EXE when
// B comes first.
TEST(AddCopyZip, ArchiveRules) {
  const std::string missing_all_dax = [] {
    std::string list;
    for (const auto& name : test::game_copy_names()) {
      // GAME.EXE is the entry that was found, and a missing DISK.1 is replaced by a default, so
      // neither appears in the expected list.
      if (name == "GAME.EXE" || name == "DISK.1") continue;
      list += (list.empty() ? "" : ", ") + name;
    }
    return "This copy isn't complete 2.22 game files.\nMissing: " + list;
  }();
  // Appends the second list to the first, and the order of the result is the order in the archive.
  // The rules on ties and repeated names depend on it: a damaged GEO.DAX placed before the full
  // copy is overridden, and one placed after it is what gets checked.
  auto with = [](std::vector<RawZipEntry> entries, std::vector<RawZipEntry> more) {
    entries.insert(entries.end(), more.begin(), more.end());
    return entries;
  };
  struct Case {
    const char* what;
    std::vector<RawZipEntry> entries;
    std::string status;
    int game_exe_variant = 0;  // of the GAME.EXE expected in "original" when added
  } cases[] = {
      {"QOR/GAME.EXE beats the longer QOR/BACKUP/GAME.EXE",
       with({{"QOR/BACKUP/GAME.EXE", fixture_content("GAME.EXE", 0, 2)}, {"QOR/BACKUP/GEO.DAX", "old and broken"}},
            raw_copy("QOR/")),
       ADDED},
      {"equal lengths: the first in archive order",
       with(with({{"B/GAME.EXE", fixture_content("GAME.EXE", 0, 1)}}, raw_copy_without("B/", "GAME.EXE")),
            raw_copy("A/")),
       ADDED, 1},
      {"a lower-case game.exe is found",
       with({{"QOR/game.exe", fixture_content("GAME.EXE", 0, 2)}}, raw_copy_without("QOR/", "GAME.EXE")), ADDED, 2},
      {"the prefix is case-sensitive: qor/ is not QOR/",
       with({{"qor/GAME.EXE", fixture_content("GAME.EXE")}}, raw_copy_without("QOR/", "GAME.EXE")), missing_all_dax},
      {"names below the prefix are upper-cased fully",
       with({{"QOR/\xC5\xBFky.dax", fixture_content("SKY.DAX")}}, raw_copy_without("QOR/", "SKY.DAX")), ADDED},
      {"a repeated name: the later entry wins", with({{"QOR/GEO.DAX", "an earlier damaged GEO.DAX"}}, raw_copy("QOR/")),
       ADDED},
      {"a repeated name: a later damaged entry is what is checked",
       with(raw_copy("QOR/"), {{"QOR/GEO.DAX", "a later damaged GEO.DAX"}}),
       "This copy isn't complete 2.22 game files.\nDifferent from 2.22 (damaged or another version): GEO.DAX"},
      {"no GAME.EXE at all", {{"QOR/GEO.DAX", fixture_content("GEO.DAX")}}, "No GAME.EXE in that zip."},
      {"GAME.EXE.BAK is not GAME.EXE", {{"GAME.EXE.BAK", fixture_content("GAME.EXE")}}, "No GAME.EXE in that zip."},
      {"an empty archive", {}, "No GAME.EXE in that zip."},
      {"a CRC that does not match",
       [] {
         auto e = raw_copy("QOR/");
         for (auto& x : e) {
           // Only the recorded checksum changes. The data still inflates correctly, so the failure
           // can come only from comparing the CRC.
           if (x.name == "QOR/GEO.DAX") x.crc = 0x12345678;
         }
         return e;
       }(),
       unpack_failure("GEO.DAX", "CRC error")},
      {"a stored entry with a CRC that does not match",
       [] {
         auto e = raw_copy("QOR/", false);
         for (auto& x : e) {
           // Zero counts as a recorded checksum here and not as a request to compute one. The
           // entries are stored, so the CRC must be checked even where nothing is decompressed.
           if (x.name == "QOR/PIC.DAX") x.crc = 0;
         }
         return e;
       }(),
       unpack_failure("PIC.DAX", "CRC error")},
      {"an imploded entry (method 6)",
       [] {
         auto e = raw_copy("QOR/", false);
         for (auto& x : e) {
           // The method number is changed on an entry the game needs, so it has to be opened and
           // is refused by name. A later case gives the same method to entries that are not needed
           // and still succeeds.
           if (x.name == "QOR/ITEM.DAX") x.method = 6;
         }
         return e;
       }(),
       unpack_failure("ITEM.DAX", "Compression method not supported")},
      {"a central size of 0xFFFFFFFF without the zip64 record that should hold the real one",
       [] {
         auto e = raw_copy("QOR/");
         for (auto& x : e) {
           // In the zip format this value says that the real size is in a zip64 record. As there
           // is none, the archive is refused when it is opened, and the message names no single
           // file.
           if (x.name == "QOR/GEO.DAX") x.declared_size = 0xFFFFFFFF;
         }
         return e;
       }(),
       "Can't read that zip: Zip archive inconsistent"},
      {"\\ between folders, as DOS and Windows archivers write it", raw_copy("GAMES\\QOR\\"), ADDED},
      {"\\ between folders: the shortest GAME.EXE wins and its subfolders are not taken",
       with({{"QOR\\BACKUP\\GAME.EXE", fixture_content("GAME.EXE", 0, 2)}, {"QOR\\BACKUP\\GEO.DAX", "old and broken"}},
            with(raw_copy_without("QOR\\", "GEO.DAX"), {{"QOR/GEO.DAX", fixture_content("GEO.DAX")}})),
       ADDED},
      {"entries nobody reads are not opened",
       with(raw_copy("QOR/"), {{"QOR/OLD.DAX", "imploded", false, 6}, {"QOR/SUB/GEO.DAX", "x", false, 6}}), ADDED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh environment for each case, since the failing ones check that neither folder exists.
    GameEnv env;
    Outcome outcome = add_game_copy(env.data_dir, env.settings, env.emulator, write_raw(env, c.entries));
    EXPECT_EQ(test::shown(outcome), c.status);
    EXPECT_EQ(!outcome.has_value(), c.status != ADDED);
    if (c.status == ADDED) {
      // The variant tells which of several GAME.EXE entries was taken; it is 0, the plain fixture,
      // unless the case names another.
      EXPECT_EQ(test::slurp(env.original() / "GAME.EXE"), fixture_content("GAME.EXE", 0, c.game_exe_variant));
      // Several cases plant a second, damaged GEO.DAX, so this shows that the right one of the two
      // was written.
      EXPECT_EQ(test::slurp(env.original() / "GEO.DAX"), fixture_content("GEO.DAX"));
      EXPECT_EQ(test::file_names(env.original()).size(), 30u);
    } else {
      EXPECT_FALSE(fs::exists(env.original()));
      EXPECT_FALSE(fs::exists(env.data_dir / "game"));
    }
  }
}

TEST(AddCopyZip, TheExtensionDecidesTheRoute) {
  GameEnv env;
  write_game_copy(env.tmp / "player" / "QOR");
  // The files below all hold these same valid bytes, so only the name can explain the different
  // outcomes. COPY.ZIP and Copy.Zip can exist side by side only on a case-sensitive file system.
  ASSERT_TRUE(test::make_zip(env.tmp / "player", env.tmp / "COPY.ZIP", ZipTool::InfoZip));
  fs::copy_file(env.tmp / "COPY.ZIP", env.tmp / "Copy.Zip");
  fs::copy_file(env.tmp / "COPY.ZIP", env.tmp / "copy.zip.bak");
  fs::copy_file(env.tmp / "COPY.ZIP", env.tmp / "copy");

  // The extension is matched in any case and must come last, so copy.zip.bak is not an archive. A
  // missing file with the right extension still goes the zip way and reports the system's error
  // instead of asking for another pick.
  struct Case {
    const char* file;
    std::string status;
  } cases[] = {
      {"COPY.ZIP", ADDED},
      {"Copy.Zip", ADDED},
      {"copy.zip.bak", "Please pick the game's folder, or a .zip file of it."},
      {"copy", "Please pick the game's folder, or a .zip file of it."},
      {"missing.zip", "No such file or directory"},
  };
  for (const auto& c : cases) {
    Outcome outcome = add_game_copy(env.data_dir, env.settings, env.emulator, env.tmp / c.file);
    EXPECT_EQ(test::shown(outcome), c.status) << c.file;
  }
}

TEST(AddCopyZip, AnEncryptedEntryCannotBeOpened) {
  GameEnv env;
  write_game_copy(env.tmp / "player" / "QOR");
  // The extra arguments go to the zip tool and make it encrypt the entries with a password.
  ASSERT_TRUE(test::make_zip(env.tmp / "player", env.tmp / "copy.zip", ZipTool::InfoZip, {"-P", "secret"}));
  // An encrypted entry fails when it is opened, before any data is read, so the library's text
  // arrives without the advice that goes with an unpacking failure.
  EXPECT_TRUE(test::is_failure(add_game_copy(env.data_dir, env.settings, env.emulator, env.tmp / "copy.zip"),
                               "No password provided"));
  EXPECT_FALSE(fs::exists(env.original()));
}

TEST(AddCopyZip, AToolMadeArchiveWithADamagedEntryFailsOnItsCrc) {
  GameEnv env;
  const fs::path root = env.tmp / "player";
  write_game_copy(root / "QOR");
  // Stored (-0) so that a changed byte of the data is a changed byte of GEO.DAX.
  ASSERT_TRUE(test::make_zip(root, env.tmp / "copy.zip", ZipTool::InfoZip, {"-0"}));
  std::string bytes = test::slurp(env.tmp / "copy.zip");
  const std::string geo = fixture_content("GEO.DAX");
  // Stored data lies in the archive byte for byte, so the file's contents can be searched for
  // directly. The check that follows keeps the change below from indexing with npos.
  const auto at = bytes.find(geo);
  ASSERT_NE(at, std::string::npos);
  // An XOR with a nonzero value always changes the byte and keeps the length, so the archive's
  // structure stays valid and only the checksum of GEO.DAX no longer fits.
  bytes[at + geo.size() / 2] ^= 0x55;
  test::write(env.tmp / "copy.zip", bytes);
  Outcome outcome = add_game_copy(env.data_dir, env.settings, env.emulator, env.tmp / "copy.zip");
  EXPECT_EQ(test::shown(outcome), unpack_failure("GEO.DAX", "CRC error"));
}

TEST(AddCopyZip, NotAZip) {
  GameEnv env;
  // The extension sends this file the zip way, where the contents turn out not to be an archive.
  test::write(env.tmp / "notes.zip", "These are not the files you are looking for.\n");
  EXPECT_TRUE(test::is_failure(add_game_copy(env.data_dir, env.settings, env.emulator, env.tmp / "notes.zip"),
                               "Can't read that zip: Not a zip archive"));

  fs::create_directory(env.tmp / "folder.zip");  // a folder named .zip is a folder
  Outcome outcome = add_game_copy(env.data_dir, env.settings, env.emulator, env.tmp / "folder.zip");
  // The wording for folders, not the one for zips, shows that being a folder counts before the
  // extension does.
  EXPECT_EQ(test::shown(outcome), "No GAME.EXE in that folder (or the folders inside it).");
}

// Works on read_game_zip alone, which returns what it finds without requiring a complete copy:
// three known files are enough. The prefix comes from X/GAME.EXE, so the folder entry, the deeper
// X/SUB/PIC.DAX and the neighbouring Y/PIC.DAX are passed over, and geo.dax comes back under its
// upper-case name.
TEST(ReadGameZip, ReadsOnlyKnownFilesBesideGameExe) {
  test::TempDir tmp;
  test::write(tmp / "a.zip", test::raw_zip({{"X/GAME.EXE", "exe"},
                                            {"X/geo.dax", "geo", true},
                                            {"X/README.TXT", "no"},
                                            {"X/DISK.1", "disk"},
                                            {"X/SUB/", ""},
                                            {"X/SUB/PIC.DAX", "no"},
                                            {"Y/PIC.DAX", "no"}}));
  auto files = read_game_zip(tmp / "a.zip");
  ASSERT_TRUE(files) << files.error();
  EXPECT_EQ(*files, (GameFileSet{{"DISK.1", "disk"}, {"GAME.EXE", "exe"}, {"GEO.DAX", "geo"}}));
}

// Bytes that pack like game data, different for every seed.
std::string packable(std::size_t size, unsigned seed) {
  std::string out;
  out.reserve(size);
  // The multiplication wraps at 32 bits, which is well defined for unsigned values. The added 1
  // keeps seed 0 from starting at state 0.
  std::uint32_t state = seed * 2654435761u + 1;
  while (out.size() < size) {
    state = state * 1664525u + 1013904223u;
    // The top four bits give a run length of 1 to 16 and bits 8 to 15 the repeated byte. The runs
    // are what makes the data compress.
    out.append(1 + (state >> 28), static_cast<char>(state >> 8));
  }
  // The last run can go up to 15 bytes past the size, so the excess is cut off.
  out.resize(size);
  return out;
}

TEST(ReadGameZip, ACopyOfManyMegabytesIsUnpackedWhole) {
  // Megabytes of entries, deflated and stored, so that they are unpacked on several threads at
  // once; a repeated name and names nobody reads among them.
  test::TempDir tmp;
  std::vector<RawZipEntry> entries;
  GameFileSet expected;
  unsigned seed = 0;
  for (const char* name : {"GAME.EXE", "GEO.DAX", "SKY.DAX", "PIC.DAX", "CPIC.DAX", "ITEM.DAX", "BACK.DAX"}) {
    // Sizes run from 400,000 to 406,000 bytes and each seed gives other contents, so entries
    // swapped or cut short while unpacking in parallel would not match.
    const std::string bytes = packable(400'000 + 1000 * seed, seed);
    // Seeds 1 and 4, GEO.DAX and CPIC.DAX, are stored and the other five are deflated, so both
    // kinds are unpacked in the same run.
    entries.push_back({std::string("QOR/") + name, bytes, seed % 3 != 1});
    expected[name] = bytes;
    ++seed;
  }
  entries.push_back({"QOR/README.TXT", packable(300'000, 50), true});
  // An empty entry must still come back as a file with no bytes and not be dropped.
  entries.push_back({"QOR/DISK.1", "", true});
  expected["DISK.1"] = "";
  const std::string later = packable(500'000, 60);
  // Repeats GEO.DAX in another case, so the two names clash only after upper-casing. The later
  // entry must win whichever finishes unpacking first, and its size differs from the earlier
  // one's.
  entries.push_back({"QOR/geo.dax", later, false});
  expected["GEO.DAX"] = later;
  test::write(tmp / "big.zip", test::raw_zip(entries));
  auto files = read_game_zip(tmp / "big.zip");
  ASSERT_TRUE(files) << files.error();
  // Seven large files and DISK.1 make eight. README.TXT and a second GEO.DAX are not among them.
  ASSERT_EQ(files->size(), expected.size());
  for (const auto& [name, bytes] : expected) {
    ASSERT_TRUE(files->contains(name)) << name;
    // A bool comparison with the size in the message, so a failure does not print hundreds of
    // thousands of bytes.
    EXPECT_TRUE(files->at(name) == bytes) << name << ": " << files->at(name).size() << " bytes";
  }
}

TEST(ReadGameZip, AnEntryOfManyMegabytesWithAWrongCrcIsToldAsBefore) {
  test::TempDir tmp;
  std::vector<RawZipEntry> entries = {{"GAME.EXE", packable(900'000, 1), true},
                                      {"GEO.DAX", packable(900'000, 2), true},
                                      {"SKY.DAX", packable(900'000, 3), false}};
  for (const bool stored : {false, true}) {
    SCOPED_TRACE(stored ? "stored" : "deflated");
    // A fresh copy each round, so that exactly one entry is wrong and the error can name only that
    // one.
    auto damaged = entries;
    // Index 2 is the stored SKY.DAX and index 1 the deflated GEO.DAX, so both ways of reading a
    // large entry have to check the CRC.
    damaged[stored ? 2 : 1].crc = 0x0BADC0DE;
    test::write(tmp / "crc.zip", test::raw_zip(damaged));
    auto files = read_game_zip(tmp / "crc.zip");
    // Stops the test on an unexpected success, since the error may be read only when there is no
    // value.
    ASSERT_FALSE(files);
    EXPECT_EQ(files.error(), unpack_failure(stored ? "SKY.DAX" : "GEO.DAX", "CRC error"));
  }
}

}  // namespace
}  // namespace qor
