/*
 * Pins the text that emulator_config_text returns for a full-screen flag, a picture mode, a data
 * folder and a set-up flag. One test compares a whole file with a stored copy; the others vary one
 * input at a time or check the ending. Where single lines matter, lines_of splits the text and
 * they are picked by position, so a line added ahead of them shifts the indexes used here. Indexes
 * count from 0, while names such as line2 and the numbers in failure messages count from 1.
 */
#include "dosbox/config.hpp"

#include "support/test_support.hpp"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace qor {
namespace {

// Cuts at line feeds and drops them. A closing line feed adds no empty last line, but empty lines
// in between are kept: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

TEST(EmulatorConfig, WholeFileForPlay) {
  // The whole file as DOSBox Staging reads it, kept beside the tests as the expected output.
  const std::string expected = test::slurp(std::filesystem::path(QOR_DOSBOX_EXPECTED_DIR) /
                                           "play-sharp-fullscreen.conf");
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(emulator_config_text(true, Picture::Sharp, "/data dir", false), expected);
}

TEST(EmulatorConfig, PictureAndFullScreenChooseThreeValues) {
  struct Case {
    Picture picture;
    bool fullscreen;
    std::string line2, line7, line8;
  };
  const Case cases[] = {
      {Picture::Sharp, true, "fullscreen = true", "integer_scaling = off", "shader = sharp"},
      {Picture::Sharp, false, "fullscreen = false", "integer_scaling = off", "shader = sharp"},
      {Picture::PixelPerfect, false, "fullscreen = false", "integer_scaling = vertical", "shader = sharp"},
      {Picture::PixelPerfect, true, "fullscreen = true", "integer_scaling = vertical", "shader = sharp"},
      {Picture::Crt, true, "fullscreen = true", "integer_scaling = auto", "shader = crt-auto"},
      {Picture::Crt, false, "fullscreen = false", "integer_scaling = auto", "shader = crt-auto"},
  };
  // The cases below may differ from this text only at indexes 1, 6 and 7. The data folder has to
  // be the same in both calls, since it shows up in the mount line.
  const auto reference = lines_of(emulator_config_text(true, Picture::Sharp, "/d", false));
  for (const auto& c : cases) {
    const auto lines = lines_of(emulator_config_text(c.fullscreen, c.picture, "/d", false));
    // Fatal on purpose: the fixed indexes below would read past the end of a shorter text.
    ASSERT_EQ(lines.size(), 35u);
    EXPECT_EQ(lines[1], c.line2);
    EXPECT_EQ(lines[6], c.line7);
    EXPECT_EQ(lines[7], c.line8);
    // Nothing else changes.
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i == 1 || i == 6 || i == 7) continue;
      EXPECT_EQ(lines[i], reference[i]) << "line " << i + 1;
    }
  }
}

TEST(EmulatorConfig, PlayAndSetUpDifferOnlyInTheStartLine) {
  for (Picture picture : {Picture::Sharp, Picture::PixelPerfect, Picture::Crt}) {
    const auto play = lines_of(emulator_config_text(false, picture, "/d", false));
    const auto setup = lines_of(emulator_config_text(false, picture, "/d", true));
    ASSERT_EQ(play.size(), setup.size());
    for (std::size_t i = 0; i < play.size(); ++i) {
      // Index 33 is the start command, the last line before "exit".
      if (i == 33) continue;
      EXPECT_EQ(play[i], setup[i]) << "line " << i + 1;
    }
    // Checked for play alone, because the loop has already compared index 32 of both texts.
    EXPECT_EQ(play[32], "cd \\QOR");
    EXPECT_EQ(play[33], "call QORRUN");
    EXPECT_EQ(setup[33], "QORSETUP");
  }
}

TEST(EmulatorConfig, MountPathIsQuotedAndWrittenAsTheEmulatorCanReadIt) {
  struct Case {
    std::string data_dir;
    std::string mount_line;
  };
  // The emulator reads the file in its DOS code page: a path in printable ASCII without a double
  // quote is written whole, any other is named relative to the data folder it runs in.
  const Case cases[] = {
      {"/Users/ann/Library/Application Support/QOR Varnholt",
       "mount x \"/Users/ann/Library/Application Support/QOR Varnholt/game\""},
      {"/tmp/back\\slash", "mount x \"/tmp/back\\slash/game\""},
      {"/tmp/ !#$%&'()*+,-.:;<=>?@[]^_`{|}~", "mount x \"/tmp/ !#$%&'()*+,-.:;<=>?@[]^_`{|}~/game\""},
      {"/Users/jos\xC3\xA9/Donn\xC3\xA9\x65s de Jos\xC3\xA9", "mount x \"game\""},
      {"/tmp/caf\xE9 bar", "mount x \"game\""},  // not even UTF-8
      {"/tmp/say \"hi\"", "mount x \"game\""},
      {"/tmp/tab\there", "mount x \"game\""},
      {"/tmp/del\x7f", "mount x \"game\""},
  };
  for (const auto& c : cases) {
    const auto lines = lines_of(emulator_config_text(true, Picture::Sharp, c.data_dir, false));
    ASSERT_EQ(lines.size(), 35u);
    // The mount command sits at index 30, ahead of the "cd" at index 32.
    EXPECT_EQ(lines[30], c.mount_line) << c.data_dir;
  }
}

TEST(EmulatorConfig, LineFeedsOnlyAndEndsWithExit) {
  for (bool setup : {false, true}) {
    const std::string text = emulator_config_text(true, Picture::Crt, "/d", setup);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    // The size is unsigned, so subtracting 6 from a shorter one would wrap round.
    ASSERT_GE(text.size(), 6u);
    // The leading line feed shows that "exit" has a line to itself.
    EXPECT_EQ(text.substr(text.size() - 6), "\nexit\n");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 35);
  }
}

}  // namespace
}  // namespace qor
