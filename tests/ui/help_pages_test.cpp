#include "main/help_pages.hpp"

#include "ui/headless_ui.hpp"
#include "ui/ui_state.hpp"

#include <gtest/gtest.h>

namespace qor::test {
namespace {

std::vector<std::string> open_sections(const HeadlessUi& ui) {
  std::vector<std::string> open;
  for (std::string_view title : help_section_titles()) {
    if (const auto* w = ui.find(title); w && w->open) open.emplace_back(title);
  }
  return open;
}

TEST(HelpPages, OnlyGettingStartedOpensFirstAndStatesAreKept) {
  UiWorld world;
  HeadlessUi ui;
  LauncherState state = make_state(world, true);
  ui.settle(state);
  ASSERT_TRUE(ui.click(state, "Help"));
  ui.run(state);
  EXPECT_EQ(help_section_titles().size(), 11u);
  for (std::string_view title : help_section_titles()) EXPECT_TRUE(ui.find(title)) << title;
  EXPECT_EQ(open_sections(ui), std::vector<std::string>{"Getting started"});

  ASSERT_TRUE(ui.click(state, "Function keys (F1-F10) on a Mac"));
  EXPECT_EQ(open_sections(ui), (std::vector<std::string>{"Getting started", "Function keys (F1-F10) on a Mac"}));
  EXPECT_TRUE(ui.find("Open Keyboard Settings...")) << "the one button inside the sections";

  ASSERT_TRUE(ui.click(state, "Back"));
  ASSERT_TRUE(ui.click(state, "Help"));
  ui.run(state);
  EXPECT_EQ(open_sections(ui), (std::vector<std::string>{"Getting started", "Function keys (F1-F10) on a Mac"}));
}

TEST(HelpPages, SectionTitlesInOrder) {
  const std::vector<std::string> expected = {"Getting started",
                                             "Your account and characters",
                                             "Keys in the Dezuvaverez' Aved",
                                             "Keys in the game",
                                             "Function keys (F1-F10) on a Mac",
                                             "Screen and picture",
                                             "Your keyboard",
                                             "Updates",
                                             "If something goes wrong",
                                             "Where your files are, and removing",
                                             "About"};
  const std::vector<std::string_view> titles = help_section_titles();
  EXPECT_EQ(std::vector<std::string>(titles.begin(), titles.end()), expected);
}

TEST(HelpPages, KeyTablesHoldTheGamesKeys) {
  auto hall = hall_keys();
  ASSERT_EQ(hall.size(), 11u);
  EXPECT_EQ(hall.front().key, "P");
  EXPECT_EQ(hall.back().meaning, "Back");
  auto game = game_keys("Option");
  ASSERT_EQ(game.size(), 14u);
  EXPECT_EQ(game[7].key, "Option+letter");
  EXPECT_EQ(picture_keys().size(), 3u);
}

TEST(HelpPages, LongTextsWrapAtTheMinimumWidthWithoutSideScrolling) {
  UiWorld world;
  HeadlessUi ui;
  LauncherState state = make_state(world, true);
  state.data_dir = world.dir / std::string("bad\xff" "name");
  state.showing_help = true;
  ui.settle(state);
  for (std::string_view title : help_section_titles()) {
    if (!ui.find(title)->open) ASSERT_TRUE(ui.click(state, title));
  }
  ui.run(state);
  for (const auto& w : ui.recorder().widgets()) {
    EXPECT_LE(w.max.x, 640.0f - 28.0f + 0.5f) << w.label << " reaches past the central area";
  }
}

}  // namespace
}  // namespace qor::test
