#include "update/manifest.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace qor {
namespace {

const std::string SHA_A(64, 'a');
const std::string SHA_B = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

struct ParserCase {
  const char* what;
  std::string header;
  std::string text;
  bool accepted;
};

std::string game(const std::string& body) { return "QORUPD 1\nVERSION 1.6.0\n" + body; }
std::string launcher(const std::string& body) { return "QORLAUNCH 1\nVERSION 0.3.0\n" + body; }

TEST(ParseManifest, FollowsEveryRuleOfTheFormat) {
  const std::string G = "QORUPD 1", L = "QORLAUNCH 1";
  const std::string sha = "SHA " + SHA_A + "\n";
  const ParserCase cases[] = {
      {"a game-file manifest", G, game("FILE QOR.COM 12\n" + sha), true},
      {"a launcher manifest", L, launcher("FILE macos qor-varnholt_0.3.dmg 5\n" + sha), true},
      {"two files", G, game("FILE QOR.COM 1\n" + sha + "FILE HALL.DAX 2\nSHA " + SHA_B + "\n"), true},
      {"the same name twice", G, game("FILE QOR.COM 1\n" + sha + "FILE QOR.COM 2\n" + sha), true},
      {"an empty platform", L, launcher("FILE  app.dmg 5\n" + sha), true},
      {"a version with a tag", G, "QORUPD 1\nVERSION 1.4-hotfix\nFILE QOR.COM 1\n" + sha, true},
      {"a size of +12", G, game("FILE QOR.COM +12\n" + sha), true},
      {"the largest size", G, game("FILE QOR.COM 18446744073709551615\n" + sha), true},
      {"CRLF line ends", G, "QORUPD 1\r\nVERSION 1.6.0\r\nFILE QOR.COM 12\r\nSHA " + SHA_A + "\r\n", false},
      {"no final LF", G, game("FILE QOR.COM 12\nSHA " + SHA_A), false},
      {"an extra empty line", G, game("FILE QOR.COM 12\n" + sha + "\n"), false},
      {"only header and version", G, "QORUPD 1\nVERSION 1.6.0\n", false},
      {"header and version without LF", G, "QORUPD 1\nVERSION 1.6.0", false},
      {"a FILE line without SHA", G, game("FILE QOR.COM 12\n"), false},
      {"an empty text", G, "", false},
      {"only a header", G, "QORUPD 1\n", false},
      {"the other header", G, launcher("FILE macos a.dmg 5\n" + sha), false},
      {"a lower-case header", G, "qorupd 1\nVERSION 1.6.0\nFILE QOR.COM 12\n" + sha, false},
      {"lower-case VERSION", G, "QORUPD 1\nversion 1.6.0\nFILE QOR.COM 12\n" + sha, false},
      {"two blanks after VERSION", G, "QORUPD 1\nVERSION  1.6.0\nFILE QOR.COM 12\n" + sha, false},
      {"an unparsable version", G, "QORUPD 1\nVERSION 1.x\nFILE QOR.COM 12\n" + sha, false},
      {"an empty version", G, "QORUPD 1\nVERSION \nFILE QOR.COM 12\n" + sha, false},
      {"upper-case SHA digits", G, game("FILE QOR.COM 12\nSHA " + std::string(64, 'A') + "\n"), false},
      {"a SHA of 63 digits", G, game("FILE QOR.COM 12\nSHA " + std::string(63, 'a') + "\n"), false},
      {"a SHA of 65 digits", G, game("FILE QOR.COM 12\nSHA " + std::string(65, 'a') + "\n"), false},
      {"a SHA line with a g", G, game("FILE QOR.COM 12\nSHA " + std::string(63, 'a') + "g\n"), false},
      {"SHA before FILE", G, game(sha + "FILE QOR.COM 12\n"), false},
      {"three fields in a game-file line", G, game("FILE macos QOR.COM 12\n" + sha), false},
      {"two fields in a launcher line", L, launcher("FILE a.dmg 5\n" + sha), false},
      {"two blanks in a game-file line", G, game("FILE QOR.COM  12\n" + sha), false},
      {"two blanks giving an empty name", L, launcher("FILE macos  5\n" + sha), false},
      {"a trailing blank", G, game("FILE QOR.COM 12 \n" + sha), false},
      {"a name beginning with a dot", G, game("FILE .QOR.COM 12\n" + sha), false},
      {"a name of two dots", G, game("FILE .. 12\n" + sha), false},
      {"a name with a slash", G, game("FILE ../QOR.COM 12\n" + sha), false},
      {"a name with a backslash", G, game("FILE A\\B 12\n" + sha), false},
      {"a name with a non-ASCII letter", G, game("FILE \xc3\x84.COM 12\n" + sha), false},
      {"an empty name", G, game("FILE  12\n" + sha), false},
      {"a size of -12", G, game("FILE QOR.COM -12\n" + sha), false},
      {"a lone +", G, game("FILE QOR.COM +\n" + sha), false},
      {"a size of 1e3", G, game("FILE QOR.COM 1e3\n" + sha), false},
      {"a size one above 64 bits", G, game("FILE QOR.COM 18446744073709551616\n" + sha), false},
      {"an empty size", G, game("FILE QOR.COM \n" + sha), false},
      {"FILE without its blank", G, game("FILEQOR.COM 12\n" + sha), false},
      {"a blank line between pairs", G, game("FILE QOR.COM 1\n" + sha + "\nFILE A 1\n" + sha), false},
      {"a comment line", G, game("# comment\nFILE QOR.COM 1\n" + sha), false},
  };
  for (const auto& c : cases) {
    auto parsed = parse_manifest(c.text, c.header);
    EXPECT_EQ(parsed.has_value(), c.accepted) << c.what;
  }
}

TEST(ParseManifest, KeepsEntriesInFileOrderWithTheirFields) {
  auto parsed = parse_manifest("QORLAUNCH 1\nVERSION 0.3.0-rc1\nFILE linux a.tar 7\nSHA " + SHA_A +
                                   "\nFILE macos b.dmg +0012\nSHA " + SHA_B + "\n",
                               "QORLAUNCH 1");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->version, "0.3.0-rc1");
  ASSERT_EQ(parsed->entries.size(), 2u);
  EXPECT_EQ(parsed->entries[0], (ManifestEntry{"linux", "a.tar", SHA_A, 7}));
  EXPECT_EQ(parsed->entries[1], (ManifestEntry{"macos", "b.dmg", SHA_B, 12}));

  auto game_files = parse_manifest("QORUPD 1\nVERSION 1.6\nFILE QOR.COM 3\nSHA " + SHA_B + "\n", "QORUPD 1");
  ASSERT_TRUE(game_files);
  EXPECT_EQ(game_files->entries.at(0), (ManifestEntry{"", "QOR.COM", SHA_B, 3}));
}

TEST(ParseManifest, ManifestTextReadsBackAsTheSameManifest) {
  Manifest launcher_manifest{"0.3.0", {{"macos", "qor-varnholt_0.3.dmg", SHA_A, 123456}, {"", "x", SHA_B, 0}}};
  EXPECT_EQ(parse_manifest(manifest_text(launcher_manifest, "QORLAUNCH 1"), "QORLAUNCH 1"), launcher_manifest);
  Manifest game_manifest{"1.6.0-abc", {{"", "QOR.COM", SHA_A, 9}}};
  EXPECT_EQ(manifest_text(game_manifest, "QORUPD 1"),
            "QORUPD 1\nVERSION 1.6.0-abc\nFILE QOR.COM 9\nSHA " + SHA_A + "\n");
}

TEST(ManifestNames, AcceptOnlyNamesThatStayInTheirFolder) {
  for (const char* good : {"QOR.COM", "qor-varnholt_0.3.dmg", "a", "A.B.C", "x-"})
    EXPECT_TRUE(is_valid_manifest_name(good)) << good;
  for (const char* bad : {"", ".", "..", ".hidden", "a/b", "a b", "a\\b", "a:b", "a\nb", "QOR.COM\r"})
    EXPECT_FALSE(is_valid_manifest_name(bad)) << bad;
}

}  // namespace
}  // namespace qor
