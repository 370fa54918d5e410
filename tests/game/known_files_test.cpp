// The check of a copy against the known-file table (the fixture table of this test build).
#include "fixture/game_fixture.hpp"
#include "game/known_files.hpp"
#include "game/names.hpp"
#include "game_test_support.hpp"

#include <gtest/gtest.h>

namespace qor {
namespace {

namespace fs = std::filesystem;
using test::fixture_content;
using test::fixture_file_set;

TEST(Md5Hex, MatchesTheReferenceDigests) {
  EXPECT_EQ(md5_hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(md5_hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(md5_hex("message digest"), "f96b697d7cb7938d525a2f31aaf161d0");
  // These 80 bytes exceed one 64-byte MD5 block, so the digest has to carry its state from one
  // block to the next.
  EXPECT_EQ(md5_hex("12345678901234567890123456789012345678901234567890123456789012345678901234567890"),
            "57edf4a22be3c955ac49da2e2107b67a");
  // The length is passed explicitly because the literal starts with a NUL; without it the string
  // would be built empty.
  EXPECT_EQ(md5_hex(std::string("\0\xff", 2)), "d07d34efac6328007ad67c7e0a985e00");
}

TEST(Md5Hex, ManyBuffersAtOnceGiveEachItsOwnDigest) {
  // Megabytes in all, so the buffers are shared out between threads; no two alike.
  std::vector<std::string> buffers;
  // Sizes grow from an empty buffer at i = 0 to 2,340,000 bytes at i = 39, about 46.8 MB together,
  // so the work per buffer is very uneven and a digest stored in the wrong slot shows up.
  for (int i = 0; i < 40; ++i)
    buffers.push_back(std::string(static_cast<std::size_t>(i) * 60'000, static_cast<char>(i)));
  buffers.emplace_back("abc");
  // The views point into the strings of `buffers`, so they are taken only after the last
  // insertion; growing the vector later could leave them dangling.
  const std::vector<std::string_view> views(buffers.begin(), buffers.end());
  const auto digests = md5_hex_each(views);
  // Stops the test on a wrong count, before the loop below indexes past the end of digests.
  ASSERT_EQ(digests.size(), buffers.size());
  for (std::size_t i = 0; i < buffers.size(); ++i) EXPECT_EQ(digests[i], md5_hex(buffers[i])) << i;
  EXPECT_EQ(digests.back(), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_TRUE(md5_hex_each({}).empty());
}

// Comparing whole vectors pins the order of the table as well as its names; the order in which
// problems are reported depends on it.
TEST(KnownFiles, TheFixtureTableHasTheTwentyNineNames) {
  std::vector<std::string> names;
  for (const auto& row : known_game_files()) names.emplace_back(row.name);
  std::vector<std::string> expected = test::game_copy_names();
  // DISK.1 comes last in the fixture names but has no row in the table, since a copy is accepted
  // without it.
  expected.pop_back();  // DISK.1
  EXPECT_EQ(names, expected);
}

// DISK.1 counts as a known name although the table has no row for it. Case, surrounding spaces and
// folder prefixes are not forgiven, so a caller has to bring a name into its exact form before
// asking.
TEST(KnownFiles, IsKnownNameComparesBytesExactly) {
  struct Case {
    const char* name;
    bool known;
  } cases[] = {
      {"GAME.EXE", true},   {"WILDCOM.DAX", true}, {"DISK.1", true},        {"game.exe", false},
      {"Game.Exe", false},  {"disk.1", false},     {"ECL4.DAX", false},     {"GAME.EXE ", false},
      {" GAME.EXE", false}, {"", false},           {"QOR/GAME.EXE", false}, {"DISK.2", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_known_name(c.name), c.known) << c.name;
}

TEST(KnownFiles, VerificationMessages) {
  // One extra byte changes both the size and the digest of a file, whatever it held before.
  auto damaged = [](std::string content) { return content + "x"; };
  struct Case {
    const char* what;
    std::function<void(GameFileSet&)> change;
    // No message means that the copy passes the check.
    std::optional<std::string> message;
  } cases[] = {
      {"intact", [](GameFileSet&) {}, std::nullopt},
      {"intact without DISK.1", [](GameFileSet& f) { f.erase("DISK.1"); }, std::nullopt},
      {"intact with extras",
       [](GameFileSet& f) {
         f["README.TXT"] = "hello";
         f["ECL4.DAX"] = "not in the table";
       },
       std::nullopt},
      {"second GAME.EXE variant", [](GameFileSet& f) { f["GAME.EXE"] = fixture_content("GAME.EXE", 0, 1); },
       std::nullopt},
      {"third GAME.EXE variant", [](GameFileSet& f) { f["GAME.EXE"] = fixture_content("GAME.EXE", 0, 2); },
       std::nullopt},
      {"wrong GAME.EXE", [&](GameFileSet& f) { f["GAME.EXE"] = std::string(439000, 'x'); },
       "This GAME.EXE isn't version 2.22. Duskhollow Varnholt needs On Line Skarnel 2.22 (GAME.EXE of 439,000 "
       "bytes)."},
      {"wrong GAME.EXE and a missing GEO.DAX",
       [&](GameFileSet& f) {
         // A GAME.EXE that is present but wrong decides the message alone: the missing GEO.DAX and
         // the damaged PIC.DAX set up next to it are not mentioned.
         f["GAME.EXE"] = damaged(f["GAME.EXE"]);
         f.erase("GEO.DAX");
         f["PIC.DAX"] = damaged(f["PIC.DAX"]);
       },
       "This GAME.EXE isn't version 2.22. Duskhollow Varnholt needs On Line Skarnel 2.22 (GAME.EXE of 439,000 "
       "bytes)."},
      {"no GAME.EXE",
       [](GameFileSet& f) {
         // An absent GAME.EXE is listed like any other missing file; the message about the version
         // is for one that is there with other content.
         f.erase("GAME.EXE");
         f.erase("SKY.DAX");
       },
       "This copy isn't complete 2.22 game files.\nMissing: GAME.EXE, SKY.DAX"},
      {"only damaged files",
       [&](GameFileSet& f) {
         f["WILDCOM.DAX"] = damaged(f["WILDCOM.DAX"]);
         // An empty file is present, so it counts as different and not as missing. It is also
         // listed before WILDCOM.DAX although it is changed after it, because the table sets the
         // order.
         f["8X8D.DAX"] = "";
       },
       "This copy isn't complete 2.22 game files.\nDifferent from 2.22 (damaged or another version): 8X8D.DAX, "
       "WILDCOM.DAX"},
      {"missing and damaged, in table order",
       [&](GameFileSet& f) {
         f.erase("SKY.DAX");
         f.erase("GEO.DAX");
         f["PIC.DAX"] = damaged(f["PIC.DAX"]);
       },
       "This copy isn't complete 2.22 game files.\nMissing: GEO.DAX, SKY.DAX\nDifferent from 2.22 (damaged or "
       "another version): PIC.DAX"},
      {"lower-case names are not the table's",
       [](GameFileSet& f) {
         f["geo.dax"] = f["GEO.DAX"];
         f.erase("GEO.DAX");
       },
       "This copy isn't complete 2.22 game files.\nMissing: GEO.DAX"},
  };
  for (const auto& c : cases) {
    // Each case changes a fresh intact set, so no damage carries over from the case before.
    GameFileSet files = fixture_file_set();
    c.change(files);
    EXPECT_EQ(verification_message(verify_game_files(files)), c.message) << c.what;
  }
}

TEST(KnownFiles, VerifyListsNamesInTableOrder) {
  GameFileSet files;
  files["WILDCOM.DAX"] = "damaged";
  files["GAME.EXE"] = fixture_content("GAME.EXE");
  VerifyResult result = verify_game_files(files);
  EXPECT_EQ(result.different, std::vector<std::string>{"WILDCOM.DAX"});
  // The table has 29 rows; one file here matches and one is damaged, which leaves 27 missing. The
  // damaged WILDCOM.DAX must not be listed as missing too, so the last missing name is
  // WALLDEF.DAX.
  ASSERT_EQ(result.missing.size(), 27u);
  EXPECT_EQ(result.missing.front(), "8X8D.DAX");
  EXPECT_EQ(result.missing.back(), "WALLDEF.DAX");
}

TEST(KnownFiles, PristineCopyIsComplete) {
  test::TempDir tmp;
  const fs::path original = original_folder(tmp.path());
  EXPECT_FALSE(pristine_copy_is_complete(tmp.path()));

  test::CopyOptions without_disk_1;
  without_disk_1.with_disk_1 = false;
  ASSERT_TRUE(test::write_game_copy(original, without_disk_1));
  EXPECT_TRUE(pristine_copy_is_complete(tmp.path())) << "DISK.1 is not needed";

  // Content is not checked, only that regular files are there, links followed.
  test::write(original / "GEO.DAX", "anything");
  EXPECT_TRUE(pristine_copy_is_complete(tmp.path()));
  fs::remove(original / "GEO.DAX");
  test::write(tmp / "elsewhere", "geo");
  // The plain file had to be removed first, because create_symlink fails when the name is taken.
  fs::create_symlink(tmp / "elsewhere", original / "GEO.DAX");
  EXPECT_TRUE(pristine_copy_is_complete(tmp.path()));
  fs::remove(tmp / "elsewhere");
  EXPECT_FALSE(pristine_copy_is_complete(tmp.path())) << "a dangling link is no file";
  // Removes the link itself, which works even though its target is gone.
  fs::remove(original / "GEO.DAX");
  fs::create_directory(original / "GEO.DAX");
  EXPECT_FALSE(pristine_copy_is_complete(tmp.path())) << "a folder under a table name";
  fs::remove(original / "GEO.DAX");
  EXPECT_FALSE(pristine_copy_is_complete(tmp.path()));
}

TEST(Names, UpperCaseUsesTheFullUnicodeMapping) {
  // Inputs and results are UTF-8 bytes, and a result can have more letters than its input. The
  // sharp s case is written as two adjacent literals because a hex escape takes in every hex digit
  // that follows, so an e directly after \x9F would become part of the escape.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"game.exe", "GAME.EXE"},
      {"Geo.Dax", "GEO.DAX"},
      {"\xC5\xBFky.dax", "SKY.DAX"},   // long s
      {"stra\xC3\x9F"
       "e",
       "STRASSE"},  // sharp s becomes two letters
      {"\xEF\xAC\x81le", "FILE"},       // the fi ligature
      {"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89"},
      {"bad\xFF", "BAD\xEF\xBF\xBD"},   // invalid bytes become U+FFFD
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(upper_case_full(c.in), c.out) << c.in;
}

TEST(Names, TrimRemovesUnicodeWhiteSpace) {
  EXPECT_EQ(trim_white_space("  2.22\t\r"), "2.22");
  EXPECT_EQ(trim_white_space("\xC2\xA0host:5000\xE3\x80\x80"), "host:5000");  // no-break and ideographic space
  // White space between other characters stays; only the two ends are trimmed.
  EXPECT_EQ(trim_white_space("a b"), "a b");
  EXPECT_EQ(trim_white_space(" \t "), "");
  // U+FFFD, which stands in for invalid bytes, is not white space and survives while the space
  // after it goes.
  EXPECT_EQ(trim_white_space("\xEF\xBF\xBD "), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace qor
