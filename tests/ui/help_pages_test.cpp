/*
 * Checks the launcher's help page by drawing it headless and reading back the recorded headings
 * and texts: which sections are open, their titles and order, the key tables, the wrapping in a
 * narrow window, and the exact wording, colour and place of each text. The page records a
 * section's body only as far as it is drawn, so the tests on the bodies first open every heading
 * with open_every_section. The wording is held in one table, expected_sections, which has to
 * change together with the page.
 */
#include "main/help_pages.hpp"

#include "core/constants.hpp"
#include "look/colors.hpp"
#include "ui/headless_ui.hpp"
#include "ui/ready_screen.hpp"
#include "ui/ui_state.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>

namespace qor::test {
namespace {

// The result follows the order of the titles, not the order in which they were opened. A title
// that was not drawn in the last frame counts as closed.
std::vector<std::string> open_sections(const HeadlessUi& ui) {
  std::vector<std::string> open;
  for (std::string_view title : help_section_titles()) {
    if (const auto* w = ui.find(title); w && w->open) open.emplace_back(title);
  }
  return open;
}

TEST(HelpPages, OnlyGettingStartedOpensFirstAndStatesAreKept) {
  ReadyScreen screen;
  // The names refer to the members of `screen` and are not copies, so `state` is the very state
  // that `ui` draws and changes.
  auto& [world, ui, state] = screen;
  ASSERT_TRUE(ui.click(state, "Help"));
  ui.run(state);
  EXPECT_EQ(help_section_titles().size(), 11u);
  for (std::string_view title : help_section_titles()) EXPECT_TRUE(ui.find(title)) << title;
  EXPECT_EQ(open_sections(ui), std::vector<std::string>{"Getting started"});

  // Opening a second section must leave the first one open, so two titles are expected from here
  // on.
  ASSERT_TRUE(ui.click(state, "Function keys (F1-F10) on a Mac"));
  EXPECT_EQ(open_sections(ui), (std::vector<std::string>{"Getting started", "Function keys (F1-F10) on a Mac"}));
  EXPECT_TRUE(ui.find("Open Keyboard Settings...")) << "the one button inside the sections";

  // Going back and opening the help again must bring up the same two sections, not the starting
  // state with only the first one open.
  ASSERT_TRUE(ui.click(state, "Back"));
  ASSERT_TRUE(ui.click(state, "Help"));
  ui.run(state);
  EXPECT_EQ(open_sections(ui), (std::vector<std::string>{"Getting started", "Function keys (F1-F10) on a Mac"}));
}

TEST(HelpPages, SectionTitlesInOrder) {
  // The titles are spelled out here on purpose: the other tests take them from
  // help_section_titles(), and so would not notice a heading reworded or moved in that list.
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
  // The views are copied into strings because a vector of views cannot be compared with a vector
  // of strings.
  EXPECT_EQ(std::vector<std::string>(titles.begin(), titles.end()), expected);
}

TEST(HelpPages, KeyTablesHoldTheGamesKeys) {
  auto hall = hall_keys();
  // A wrong size ends the test here, before front() and back() could touch an empty table; the
  // next size check does the same for index 7.
  ASSERT_EQ(hall.size(), 11u);
  EXPECT_EQ(hall.front().key, "P");
  EXPECT_EQ(hall.back().meaning, "Back");
  auto game = game_keys("Option");
  ASSERT_EQ(game.size(), 14u);
  // The eighth row is built from the name passed in, here "Option", so the table can name the key
  // as the caller does.
  EXPECT_EQ(game[7].key, "Option+letter");
  EXPECT_EQ(picture_keys().size(), 3u);
}

// Opens the sections from the keyboard, which scrolls each heading into view before it is pressed.
void open_every_section(HeadlessUi& ui, LauncherState& state) {
  // A heading missing from the last frame counts as not open, so the walk goes on instead of
  // reading through a null pointer.
  auto all_open = [&] {
    for (std::string_view title : help_section_titles()) {
      if (!ui.find(title) || !ui.find(title)->open) return false;
    }
    return true;
  };
  // One Tab moves the focus one step, and the headings share the walk with the page's other
  // widgets. The limit of 40 makes a walk that never reaches some heading end in the failed check
  // below instead of running forever.
  for (int presses = 0; presses < 40 && !all_open(); ++presses) {
    ui.press_key(state, ImGuiKey_Tab);
    const auto titles = help_section_titles();
    // Looked up anew after every Tab, because each frame refills the recorder and a pointer from
    // an earlier frame no longer holds.
    const RecordedWidget* focused = ui.find(ui.focused());
    bool heading = focused != nullptr && std::find(titles.begin(), titles.end(), focused->label) != titles.end();
    // A heading that is already open, as "Getting started" is from the beginning, is passed over
    // so that the key press cannot shut it again.
    if (heading && !focused->open) ui.press_key(state, ImGuiKey_Space);
  }
  // A failed ASSERT leaves only this helper, and the test that called it goes on; its own checks
  // then run on a page that is not fully open.
  ASSERT_TRUE(all_open());
  ui.settle(state);
}

TEST(HelpPages, LongTextsWrapAtTheMinimumWidthWithoutSideScrolling) {
  ReadyScreen screen(ImVec2(640, 540), [](LauncherState& state, ScreenState& screen_state) {
    // A data folder whose name is not UTF-8, beside the real one.
    state.data_dir = state.data_dir.parent_path() / std::string(
                                                        "bad\xff"
                                                        "name");
    // The page is shown from the start, without a click on "Help".
    screen_state.showing_help = true;
  });
  auto& [world, ui, state] = screen;
  open_every_section(ui, state);
  for (const auto& w : ui.recorder().widgets()) {
    // The limit is the window's width less the 28 pixel margin on the right, 640 - 28 = 612, with
    // half a pixel allowed for rounding.
    EXPECT_LE(w.max.x, 640.0f - 28.0f + 0.5f) << w.label << " reaches past the central area";
  }
  const float line = ImGui::GetTextLineHeight();
  std::size_t long_texts = 0;
  for (const RecordedText& t : ui.recorder().texts()) {
    EXPECT_LE(t.max.x, 640.0f - 28.0f + 0.5f) << t.text << " reaches past the central area";
    // Far wider than the area on one line: it takes several.
    if (t.text.size() > 150) {
      ++long_texts;
      // One line is about one line height tall and two are about two, so more than 1.5 means that
      // the text did wrap.
      EXPECT_GT(t.max.y - t.min.y, 1.5f * line) << t.text;
    }
  }
  // Without this the wrapping check could pass with no long text seen at all, for example with the
  // sections left closed.
  EXPECT_GE(long_texts, 5u);
  // The folder that is not valid text shows a replacement character where the stray byte was.
  EXPECT_TRUE(ui.find_text("Everything is kept in: " + (world.dir / "bad").string() + "\xEF\xBF\xBDname"));
}

// One recorded piece of text. A key and its meaning are two separate pieces, since they differ in
// colour.
struct HelpText {
  std::string text;
  Rgb colour;
};

// The order of `texts` matters: the test looks for each one no higher than the one before it.
struct SectionTexts {
  std::string title;
  std::vector<HelpText> texts;
};

// The sections' bodies top to bottom: key names in cyan, every other text in the ordinary colour.
std::vector<SectionTexts> expected_sections(const std::string& folder) {
  // The host and the emulator's site come from the program itself and the folder from the caller,
  // so changing those does not touch this table; all other wording is fixed here.
  const std::string host = site_host();
  const Rgb text = TEXT_YELLOW;
  const Rgb key = BRIGHT_CYAN;
  // In the key tables the entries come in pairs, first the key and then its meaning, which lie
  // side by side on the page. The sections stand in the order of the headings, because the test
  // takes the next entry's heading as the lower end of the current one.
  return {
      {"Getting started",
       {{"You need your own copy of Duskhollow version 2.22 (the folder with GAME.EXE and the .DAX files, or a .zip of "
         "it). We can't include the game - you add it once and the launcher keeps a copy.",
         text},
        {"1. Choose game folder... or Choose .zip file... (or drag either onto the window).", text},
        {"2. Press Play. The Dezuvaverez' Aved opens and calls the realm over the internet.", text},
        {"The first time you open the app, macOS may say it can't check it for malicious software (the project can't "
         "pay for Apple's signing). Close the message, then open System Settings > Privacy & Security, scroll down and "
         "click Open Anyway next to \"QOR Varnholt\". On macOS 12 it's System Preferences > Security & Privacy > Open "
         "Anyway. You only do this once. Keep the app in your Applications folder.",
         text}}},
      {"Your account and characters",
       {{"When the Hall connects it asks for your account name. A new name asks \"Create it?\": press Y, then choose a "
         "password and type it twice.",
         text},
        {"Enter the realms (P) shows your adventurers: 1-4 plays one, N makes a new one (the game's own creation "
         "screens), D deletes one, C changes your password.",
         text},
        {"To stop typing your password every time, press \"Account and password...\" in the launcher: fill in Account "
         "name and Password, press S to save and Esc to close. Leave the Connection and Number lines as they are - the "
         "launcher sets them.",
         text},
        {"Your characters are kept on the server, not on this computer.", text}}},
      {"Keys in the Dezuvaverez' Aved", {{"P", key},   {"Enter the realms (choose an adventurer and play)", text},
                                         {"W", key},   {"Who's online", text},
                                         {"L", key},   {"Letters", text},
                                         {"T", key},   {"Wayward Blade Tavern (chat)", text},
                                         {"B", key},   {"The General Board", text},
                                         {"G", key},   {"Guilds", text},
                                         {"H", key},   {"Hall of Fame", text},
                                         {"N", key},   {"News of the Realm", text},
                                         {"Q", key},   {"Leave Duskhold (closes the game window)", text},
                                         {"F1", key},  {"Help", text},
                                         {"Esc", key}, {"Back", text}}},
      {"Keys in the game",
       {{"F1", key},
        {"The game's own key list", text},
        {"F2 / Shift+F2", key},
        {"Adventurers nearby / all adventurers in the game", text},
        {"F3 / Shift+F3", key},
        {"Chat box up 12 lines / 1 line (F3 twice removes a message)", text},
        {"F4 / Shift+F4", key},
        {"Chat box down 12 lines / 1 line", text},
        {"F5 / F6", key},
        {"Choose a player for a message / the previous player", text},
        {"F9 / F10", key},
        {"Previous / next chat colour", text},
        {"Arrow keys", key},
        {"Move, or pick a menu option", text},
        {"Option+letter", key},
        {"Menu shortcut (the capital letter of each option)", text},
        {"Enter", key},
        {"Say what you typed, or choose the option", text},
        {"Letters and numbers", key},
        {"Type chat", text},
        {"NAME:text", key},
        {"Say text to one player only", text},
        {"Tab", key},
        {"Accept items from other players on/off", text},
        {"fn+Up, fn+Down", key},
        {"Page through long option lists", text},
        {"Backspace", key},
        {"Delete chat", text},
        {"To leave the game: Encamp (Option+E), then Quit and Yes - your character is saved and you are back in the "
         "Hall. Q in the Hall closes the window.",
         text}}},
      {"Function keys (F1-F10) on a Mac",
       {{"On a Mac the top row controls brightness, sound and so on. For the game, hold the fn key (the globe key on "
         "newer Macs) and press F1, F2 and so on. On a Mac with a Touch Bar, holding fn shows F1-F12 on the Touch Bar.",
         text},
        {"Or switch the top row to F-keys for good: Keyboard settings > \"Use F1, F2, etc. keys as standard function "
         "keys\" (on macOS 13 and later it's under Keyboard Shortcuts... > Function Keys). Hold fn to get brightness "
         "and sound then.",
         text}}},
      {"Screen and picture",
       {{"Option+Enter switches between full screen and a window while you play. The game is always shown at its "
         "original 4:3 shape, with black bars at the sides on a wide screen.",
         text},
        {"Sharp", key},
        {"Fills your screen's height with crisp pixels. Best for most screens.", text},
        {"Pixel-perfect", key},
        {"Every pixel exactly the same size. Crispest, but the picture can be smaller with wider borders.", text},
        {"Old monitor", key},
        {"Looks like a 1990s CRT monitor, adjusted to your screen.", text},
        {"The mouse isn't used by the game - the pointer hides over the game window. Move it out of the window, or "
         "switch with Cmd+Tab.",
         text}}},
      {"Your keyboard",
       {{"The game uses your keyboard layout as set on your Mac (British, Spanish, French...), so the keys type what "
         "they show. If you change the layout, restart the game.",
         text}}},
      {"Updates",
       {{"Each time it opens, the launcher looks on " + host +
             " for updates. A new Hall program (QOR.COM) is put in by itself before you play. A new launcher shows a "
             "line under PLAY: press Update now and it starts again as the new one. Your game files, account and "
             "settings are kept. Everything is checked against our signature first.",
         text},
        {"On a Mac it can only update itself from the Applications folder: started from the disk image, it offers the "
         "download instead.",
         text},
        {"If the game itself ever asks to update QOR.COM, say Y: it starts again by itself.", text}}},
      {"If something goes wrong",
       {{"Can't connect: check your internet connection, and that Advanced > Server says " + host +
             ":5000 (press Default). A firewall must allow the game to call out.",
         text},
        {"\"Files corrupted!\", or the game crashes or acts strangely: press Repair game files (it puts your files back "
         "as you added them).",
         text},
        {"Advanced > Show DOSBox log shows what happened. Help and news: " + host + ".", text}}},
      {"Where your files are, and removing",
       {{"Everything is kept in: " + folder, text},
        {"Advanced > Remove from this Mac... deletes all of it and moves the app to the Bin.", text},
        {"Your characters stay on the server either way.", text}}},
      {"About",
       {{"Duskhollow Varnholt - " + host + ". The game runs in DOSBox Staging (" + std::string(EMULATOR_SITE) +
             "), free software under the GNU GPL; its source is on our download page. Duskhollow belongs to its "
             "owners: you need your own copy.",
         text}}},
  };
}

// Each text lies under its own heading, above the next one: a body shown under another title
// is caught, as is a text reworded, recoloured or left out.
TEST(HelpPages, EverySectionShowsItsOwnTextsInTheirColours) {
  // Tall enough that nothing needs scrolling.
  ReadyScreen screen(ImVec2(640.0f, 8000.0f),
                     [](LauncherState&, ScreenState& screen_state) { screen_state.showing_help = true; });
  auto& [world, ui, state] = screen;
  open_every_section(ui, state);
  // The real data folder is passed in, since its path is part of a text in the section on where
  // files are kept.
  const std::vector<SectionTexts> sections = expected_sections(world.data_dir().string());
  // A section added to the page but not to the table, or the other way round, fails here before
  // the bodies are compared.
  ASSERT_EQ(sections.size(), help_section_titles().size());
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const RecordedWidget* heading = ui.find(sections[i].title);
    ASSERT_NE(heading, nullptr) << sections[i].title;
    // The body starts at the lower edge of its heading and ends at the upper edge of the next one.
    float top = heading->max.y;
    const RecordedWidget* next = i + 1 < sections.size() ? ui.find(sections[i + 1].title) : nullptr;
    // The message is worked out only when the check fails, and it can fail only if another section
    // follows, so the index i + 1 is in range there.
    ASSERT_TRUE(next != nullptr || i + 1 == sections.size()) << sections[i + 1].title;
    // The last section has no heading below it, so its lower end is set far beyond the 8000 pixels
    // of the window.
    float bottom = next != nullptr ? next->min.y : 1e9f;
    float previous = top;
    for (const HelpText& expected : sections[i].texts) {
      // The first of this wording below the previous text of the section, within the section.
      const RecordedText* found = nullptr;
      for (const RecordedText& t : ui.recorder().texts()) {
        // A text at the same height as the previous one is accepted, within half a pixel, because
        // a meaning stands beside its key: with the key at 300, a meaning at 300 passes since 300
        // >= 299.5. The lower end matters for wording used twice: "F1" is in both key tables, and
        // each must be found under its own heading.
        if (t.text == expected.text && t.min.y >= previous - 0.5f && t.max.y <= bottom &&
            (found == nullptr || t.min.y < found->min.y)) {
          // Of several matches the topmost is kept, so that the search does not skip past texts
          // that are still to be found.
          found = &t;
        }
      }
      // Ends the test when a text is missing, as the lines below read through the pointer.
      ASSERT_NE(found, nullptr) << sections[i].title << ": " << expected.text;
      EXPECT_EQ(found->colour, to_u32(expected.colour)) << expected.text;
      // The top edge is kept, not the bottom one: going on from the bottom would put the meaning
      // beside a key out of reach.
      previous = found->min.y;
    }
  }
}

}  // namespace
}  // namespace qor::test
