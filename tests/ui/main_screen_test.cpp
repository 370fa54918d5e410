/*
 * Runs the main screen in a headless window and checks which form each launcher state gets, what a
 * click or typed text changes, when settings.json is written, and how the texts read and are
 * coloured. A test builds a temporary world and a launcher state, by hand or through ReadyScreen,
 * and finds widgets by their label. The screen is redrawn from the state on every run, so after
 * changing the state directly a test has to run or settle the window before it looks at the
 * result. Saving is judged by the file on disk, apart from the setting in memory.
 */
#include "core/constants.hpp"
#include "look/colors.hpp"
#include "main/main_screen.hpp"
#include "ui/headless_ui.hpp"
#include "ui/ready_screen.hpp"
#include "ui/ui_state.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <map>
#include <sys/stat.h>

namespace qor::test {
namespace {

bool shown(const HeadlessUi& ui, std::string_view label) { return ui.find(label) != nullptr; }
// False both for a disabled widget and for one that is not there. A test that means "present but
// disabled" has to check shown as well, as the busy test does.
bool enabled(const HeadlessUi& ui, std::string_view label) { return ui.find(label) && ui.find(label)->enabled; }

std::string settings_file(const UiWorld& world) { return slurp(world.data_dir() / "settings.json"); }

TEST(MainScreen, FormFollowsTheState) {
  // One window shows three states in turn, so the forms must come from the state passed in and not
  // from what the window showed before.
  HeadlessUi ui;

  UiWorld failed_world;
  LauncherState failed = make_state(failed_world, true);
  // The pristine copy is complete here, so it is the emulator's failure alone that hides PLAY. The
  // choosers are hidden too, since adding files would not help.
  failed.emulator = std::unexpected(std::string("DOSBox is missing (/x). Please download QOR Varnholt again."));
  ui.settle(failed);
  EXPECT_FALSE(shown(ui, "PLAY"));
  EXPECT_FALSE(shown(ui, "Choose game folder..."));
  EXPECT_FALSE(shown(ui, "Advanced"));
  EXPECT_TRUE(shown(ui, "Help"));

  UiWorld world;
  LauncherState first_run = make_state(world, false);
  ui.settle(first_run);
  EXPECT_FALSE(shown(ui, "PLAY"));
  EXPECT_TRUE(enabled(ui, "Choose game folder..."));
  EXPECT_TRUE(enabled(ui, "Choose .zip file..."));

  UiWorld ready_world;
  LauncherState ready = make_state(ready_world, true);
  ui.settle(ready);
  EXPECT_TRUE(enabled(ui, "PLAY"));
  EXPECT_TRUE(shown(ui, "Account and password..."));
  EXPECT_FALSE(shown(ui, "Choose game folder..."));

  // A file of the pristine copy removed behind the launcher's back: first-run again.
  std::filesystem::remove(original_folder(ready_world.data_dir()) / "GAME.EXE");
  // A single frame is enough: the screen has to notice the missing file by itself, with no click
  // and no message from the launcher.
  ui.run(ready);
  EXPECT_FALSE(shown(ui, "PLAY"));
  EXPECT_TRUE(shown(ui, "Choose game folder..."));
}

TEST(MainScreen, WhileBusyActionsWaitAndChoicesStayUsable) {
  ReadyScreen screen;
  auto& [world, ui, state] = screen;
  ASSERT_TRUE(ui.click(state, "Advanced"));
  pid_t child = start_sleeper();
  // Setting the child by hand makes the launcher busy without going through PLAY.
  state.emulator_run.child = child;
  ui.settle(state);
  for (auto label :
       {"PLAY", "Account and password...", "Repair game files", "Add a different copy...", "Remove from this Mac..."}) {
    // The waiting actions stay visible and are merely disabled, so the form does not jump about
    // when a game starts or ends.
    EXPECT_TRUE(shown(ui, label)) << label;
    EXPECT_FALSE(enabled(ui, label)) << label;
  }
  for (auto label : {"##picture", "Full screen (Option+Enter switches while playing)", "##server", "Default",
                     "Keyboard Settings...", "Open game folder", "Show DOSBox log", "Help"}) {
    EXPECT_TRUE(enabled(ui, label)) << label;
  }
  // A disabled PLAY ignores clicks: nothing starts, the status stays empty.
  ui.click(state, "PLAY");
  // The click's result is left unchecked, because the button is expected not to react. An empty
  // status shows that no start was tried, neither with success nor with an error.
  EXPECT_EQ(state.status, "");
  // Changing the picture while the game runs saves at once.
  ASSERT_TRUE(ui.click(state, "##picture"));
  ASSERT_TRUE(ui.click(state, PICTURE_LABELS[2]));
  EXPECT_EQ(state.settings.picture, Picture::Crt);
  // Read while the child still runs: the choice is written to the file during the game, not held
  // back until it ends.
  EXPECT_NE(settings_file(world).find("\"picture\": \"Crt\""), std::string::npos);
  stop_child(child);
}

TEST(MainScreen, PictureSavesOnlyOnARealChangeAndFullScreenAlways) {
  ReadyScreen screen;
  auto& [world, ui, state] = screen;
  ASSERT_TRUE(ui.click(state, "##picture"));
  ASSERT_TRUE(ui.click(state, PICTURE_LABELS[0]));  // the one already chosen
  // A fresh world has no settings.json, so its absence proves that choosing the same entry again
  // wrote nothing. This has to come before the real change below, which creates the file.
  EXPECT_FALSE(std::filesystem::exists(world.data_dir() / "settings.json"));

  ASSERT_TRUE(ui.click(state, "##picture"));
  ASSERT_TRUE(ui.click(state, PICTURE_LABELS[1]));
  EXPECT_EQ(state.settings.picture, Picture::PixelPerfect);
  EXPECT_NE(settings_file(world).find("\"picture\": \"PixelPerfect\""), std::string::npos);

  ASSERT_TRUE(ui.click(state, "Full screen (Option+Enter switches while playing)"));
  // Full screen starts switched on, so the first click turns it off, and the file must hold the
  // new value.
  EXPECT_FALSE(state.settings.fullscreen);
  EXPECT_NE(settings_file(world).find("\"fullscreen\": false"), std::string::npos);
}

TEST(MainScreen, ServerSavesOnFocusLossAndDefaultAtOnce) {
  ReadyScreen screen;
  auto& [world, ui, state] = screen;
  ASSERT_TRUE(ui.click(state, "Advanced"));
  ASSERT_TRUE(ui.click(state, "##server"));
  ui.type(state, "x");
  EXPECT_EQ(state.settings.server, default_server() + "x") << "each edit changes the setting in memory";
  EXPECT_FALSE(std::filesystem::exists(world.data_dir() / "settings.json")) << "not saved while typing";
  // Clicking an empty place takes the focus from the field, and that is what triggers the save.
  ui.click_background(state);
  EXPECT_NE(settings_file(world).find(default_server() + "x"), std::string::npos);

  ASSERT_TRUE(ui.click(state, "Default"));
  EXPECT_EQ(state.settings.server, default_server());
  // The closing quote matters: the file held the default server followed by "x" until now, and
  // without the quote that old value would match as well. No loss of focus is needed in between.
  EXPECT_NE(settings_file(world).find("\"server\": \"" + default_server() + "\""), std::string::npos);
}

// The server goes into the game's QOR.CFG as one line. The characters arrive as code points, as
// the window system hands them over: \x85 is U+0085 (NEL), \xA0 a no-break space.
TEST(MainScreen, TheServerFieldTakesNoControlCharacter) {
  ReadyScreen screen;
  auto& [world, ui, state] = screen;
  ASSERT_TRUE(ui.click(state, "Advanced"));
  ASSERT_TRUE(ui.click(state, "##server"));
  // The literal is cut after the escapes because a hex escape takes in all hex digits that follow:
  // "\x01e" would be one character, not \x01 and then "e".
  ui.type(state,
          "a\rb\nc\td\x01"
          "e\x1b"
          "f\x7f"
          "g\x85"
          "h\x9f"
          "i\xA0"
          "j");
  // Of the typed characters, \r, \n, \t, \x01, \x1b, \x7f, \x85 and \x9f are dropped, and the ten
  // letters stay. U+009F is the last of the control characters above DEL; U+00A0 comes right after
  // it, is kept, and is stored in UTF-8 as the two bytes C2 A0.
  EXPECT_EQ(state.settings.server, default_server() + "abcdefghi\xC2\xA0j");
  ui.click_background(state);
  // The quote at the end shows that the saved value stops after the "j", with nothing left over
  // behind it.
  EXPECT_NE(settings_file(world).find(default_server() + "abcdefghi\xC2\xA0j\""), std::string::npos);
}

TEST(MainScreen, HelpAndBackSwitchInTheSameFrame) {
  ReadyScreen screen(
      [&](LauncherState& state) { set_status(state, "Game closed. Farewell - may your road be safe.", false); });
  auto& [world, ui, state] = screen;
  EXPECT_TRUE(shown(ui, "PLAY"));
  const RecordedWidget* help = ui.find("Help");
  ASSERT_NE(help, nullptr);
  EXPECT_FLOAT_EQ(help->max.x - help->min.x, 64.0f);
  EXPECT_FLOAT_EQ(help->max.y - help->min.y, 24.0f);
  // The right edge is at 640 - 28 = 612, which with the width of 64 puts the left edge at 548. The
  // button is thus tied to the window's right margin.
  EXPECT_FLOAT_EQ(help->max.x, 640.0f - 28.0f);
  EXPECT_FLOAT_EQ(help->min.y, 28.0f);

  ImGuiIO& io = ImGui::GetIO();
  // The mouse is moved, pressed and released by hand, one frame apart, so that the very frame of
  // the release can be looked at.
  io.MousePos = help->center();
  ui.run(state);
  io.MouseDown[0] = true;
  ui.run(state);
  io.MouseDown[0] = false;
  ui.run(state);  // the click's frame: the button still read "Help", the view is already help
  EXPECT_TRUE(ui.screen_state.showing_help);
  // The button's text was recorded before the click took effect, while the content after it
  // already follows the new view. So this one frame holds "Help" together with the help headings,
  // and "Back" appears in the next.
  EXPECT_TRUE(shown(ui, "Help"));
  EXPECT_TRUE(shown(ui, "Getting started"));
  EXPECT_FALSE(shown(ui, "PLAY"));
  ui.run(state);
  EXPECT_TRUE(shown(ui, "Back"));
  // Without an animation no next frame is asked for, and the window can rest until there is input.
  // The main view differs, as the hall picture's test shows.
  EXPECT_EQ(ui.last_repaint(), std::nullopt) << "the help view has no animation";

  ASSERT_TRUE(ui.click(state, "Back"));
  EXPECT_FALSE(ui.screen_state.showing_help);
  EXPECT_TRUE(shown(ui, "PLAY"));
}

TEST(MainScreen, RemovalAsksFirstAndCancelLeavesEverything) {
  ReadyScreen screen;
  auto& [world, ui, state] = screen;
  ASSERT_TRUE(ui.click(state, "Advanced"));
  ASSERT_TRUE(ui.click(state, "Remove from this Mac..."));
  EXPECT_TRUE(ui.screen_state.confirm_remove);
  // The question replaces its button instead of standing beside it, so the removal cannot be asked
  // for twice.
  EXPECT_FALSE(shown(ui, "Remove from this Mac..."));
  EXPECT_TRUE(shown(ui, "Yes, remove"));
  EXPECT_TRUE(shown(ui, "PLAY")) << "the rest of the screen is unchanged";
  ASSERT_TRUE(ui.click(state, "Cancel"));
  EXPECT_FALSE(ui.screen_state.confirm_remove);
  EXPECT_TRUE(shown(ui, "Remove from this Mac..."));
  // Neither asking nor cancelling may touch the pristine copy.
  EXPECT_TRUE(std::filesystem::exists(original_folder(world.data_dir()) / "GAME.EXE"));
}

TEST(MainScreen, ChoosersAddWhatWasChosenAndCancelDoesNothing) {
  UiWorld world;
  HeadlessUi ui;
  LauncherState state = make_state(world, false);
  ui.settle(state);
  ASSERT_TRUE(ui.click(state, "Choose game folder..."));
  // No folder was set for the chooser to return, so it acts as cancelled. The count shows that it
  // was opened, which an empty status alone would not tell.
  EXPECT_EQ(ui.choosers_opened, 1);
  EXPECT_EQ(state.status, "") << "cancelled: nothing happens";
  std::filesystem::create_directories(world.dir / "empty");
  // Nothing creates this file, so adding it must fail. This checks that the chosen path is really
  // used and that the failure reaches the status line as an error.
  ui.zip_choice = world.dir / "missing.zip";
  ASSERT_TRUE(ui.click(state, "Choose .zip file..."));
  EXPECT_TRUE(state.status_is_error);
  EXPECT_FALSE(state.status.empty());
}

TEST(MainScreen, HallPictureAsksForItsNextFrame) {
  ReadyScreen screen;
  auto& [world, ui, state] = screen;
  // The wait asked for is about 0.165 s: the main view wants a new frame for its animation even
  // without input.
  EXPECT_EQ(ui.last_repaint(), std::chrono::nanoseconds(164835165));
  ASSERT_TRUE(ui.screen_state.hearth.has_value());
  EXPECT_DOUBLE_EQ(ui.screen_state.hearth->start_time, 1000.0) << "made on the first frame, not again";
  // The clock moves on while the start time must not. If the picture were made anew in a later
  // frame, its start time would follow the clock and the animation would begin again.
  ui.time += 5;
  ui.run(state);
  EXPECT_DOUBLE_EQ(ui.screen_state.hearth->start_time, 1000.0);
}

}  // namespace
}  // namespace qor::test

namespace qor::test {
namespace {

bool drawn_in(ImU32 colour) {
  const ImDrawData* data = ImGui::GetDrawData();
  // The draw data is null when no frame has been rendered; the loop is then skipped and the answer
  // is false.
  for (int i = 0; data && i < data->CmdListsCount; ++i) {
    for (const ImDrawVert& v : data->CmdLists[i]->VtxBuffer) {
      // Compares the packed colour with its alpha, so the same colour drawn at another opacity
      // does not count.
      if (v.col == colour) return true;
    }
  }
  return false;
}

TEST(MainScreen, StatusLineIsRedForErrorsAndGreenForNotices) {
  const ImU32 red = IM_COL32(255, 85, 85, 255);
  ReadyScreen screen;
  auto& [world, ui, state] = screen;
  // No red at all before the error, so the red found afterwards can be put down to the status
  // line. The check after the notice likewise shows that it left with the error.
  EXPECT_FALSE(drawn_in(red));
  set_status(state, "Something failed", true);
  ui.run(state);
  EXPECT_TRUE(drawn_in(red));
  ASSERT_TRUE(ui.find_text("Something failed"));
  EXPECT_EQ(ui.find_text("Something failed")->colour, to_u32(BRIGHT_RED));
  set_status(state, "Game closed. Farewell - may your road be safe.", false);
  ui.run(state);
  EXPECT_FALSE(drawn_in(red));
  ASSERT_TRUE(ui.find_text("Game closed. Farewell - may your road be safe."));
  EXPECT_EQ(ui.find_text("Game closed. Farewell - may your road be safe.")->colour, to_u32(BRIGHT_GREEN));
}

// The widgets' own texts, as a player reads them, in one place.
TEST(MainScreen, LabelsReadAsThePlayerExpects) {
  ReadyScreen screen([&](LauncherState& state) {
    // Set in the callback, so that the update line is part of the form and its button can be
    // looked up with the others.
    state.launcher_update = LauncherUpdate{"0.3.0", ManifestEntry{"macos", "a.dmg", std::string(64, '0'), 5}};
  });
  auto& [world, ui, state] = screen;
  ASSERT_TRUE(ui.click(state, "Advanced"));
  for (const char* label : {"Help", "PLAY", "Full screen (Option+Enter switches while playing)", "Keyboard Settings...",
                            "Account and password...", "Repair game files", "Advanced", "Default", "Open game folder",
                            "Show DOSBox log", "Add a different copy...", "Remove from this Mac..."}) {
    EXPECT_TRUE(ui.find(label)) << label;
  }
  // The test program runs outside an app bundle: the line offers the download page (the update
  // line's own tests give it bundles).
  EXPECT_TRUE(ui.find("Download it..."));
  EXPECT_FALSE(ui.find("Update now"));
  ASSERT_TRUE(ui.click(state, "##picture"));
  for (const char* label :
       {"Sharp, fills the screen (recommended)", "Pixel-perfect (may leave wider borders)", "Old monitor look (CRT)"}) {
    EXPECT_TRUE(ui.find(label)) << label;
  }
}

}  // namespace
}  // namespace qor::test

namespace qor::test {
namespace {

// Every text of the main view that is not a widget, with its colour, in the views that show it.
TEST(MainScreen, TextsReadInTheirColours) {
  const std::string footer = fmt::format("Launcher {}  \u00b7  {}  \u00b7  runs in DOSBox Staging (GPL)",
                                         LAUNCHER_VERSION, site_host());
  const std::string failure = "DOSBox is missing (/x). Please download QOR Varnholt again.";
  // The texts are copied out under the view's name, because each window ends with its block,
  // before the table is compared.
  std::map<std::string, std::vector<RecordedText>> views;
  {
    UiWorld world;
    HeadlessUi ui;
    LauncherState state = make_state(world, false);
    set_status(state, "Your game files are in. Press Play!", false);
    ui.settle(state);
    views["first-run"] = ui.recorder().texts();
  }
  {
    ReadyScreen screen([&](LauncherState& state) {
      state.launcher_update = LauncherUpdate{"0.3.0", ManifestEntry{"macos", "a.dmg", std::string(64, '0'), 5}};
      set_status(state, "Please pick the game's folder, or a .zip file of it.", true);
    });
    auto& [world, ui, state] = screen;
    ASSERT_TRUE(ui.click(state, "Advanced"));
    ASSERT_TRUE(ui.click(state, "Remove from this Mac..."));
    views["ready"] = ui.recorder().texts();
  }
  {
    // The message is given as the emulator's error, and the table expects it back word for word,
    // in the error colour.
    ReadyScreen screen([&](LauncherState& state) { state.emulator = std::unexpected(failure); });
    auto& [world, ui, state] = screen;
    views["start-up failure"] = ui.recorder().texts();
  }

  struct Expected {
    const char* view;
    std::string text;
    Rgb colour;
  };
  const Expected table[] = {
      {"first-run", "V A R N H O L T", TITLE_BLUE},
      {"first-run", "The 1991 online Skarnel game, back on line", PALE_GOLD},
      {"first-run",
       "First, add your own copy of the game: Duskhollow version 2.22 (the files with GAME.EXE). We can't include it - "
       "you add it once and it is kept here.",
       TEXT_YELLOW},
      {"first-run", "...or drag the folder or .zip onto this window.", DIM_OLIVE},
      {"first-run", "Your game files are in. Press Play!", BRIGHT_GREEN},
      {"first-run", footer, DIM_OLIVE},
      {"ready", "V A R N H O L T", TITLE_BLUE},
      {"ready", "The 1991 online Skarnel game, back on line", PALE_GOLD},
      {"ready", "New launcher 0.3.0 is ready.", PALE_GOLD},
      {"ready", "(in Applications it updates itself)", DIM_OLIVE},
      {"ready", "Picture:", BRIGHT_GREEN},
      {"ready", "F1-F10: hold fn, or make them standard F-keys:", DIM_OLIVE},
      {"ready", "Server:", BRIGHT_GREEN},
      {"ready",
       "Deletes your game files, saved account and settings, and moves this app to the Bin. Your characters stay on "
       "the server.",
       TEXT_YELLOW},
      {"ready", "Please pick the game's folder, or a .zip file of it.", BRIGHT_RED},
      {"ready", footer, DIM_OLIVE},
      {"start-up failure", "V A R N H O L T", TITLE_BLUE},
      {"start-up failure", "The 1991 online Skarnel game, back on line", PALE_GOLD},
      {"start-up failure", failure, BRIGHT_RED},
  };
  for (const Expected& row : table) {
    // An unknown view name gives an empty list here instead of an error, so a misspelt row fails
    // at the ASSERT below.
    const auto& texts = views[row.view];
    // Matches the whole text, so a paragraph that wraps on the screen has to be recorded as one
    // piece. If a text occurs twice, the first one decides the colour.
    auto found = std::find_if(texts.begin(), texts.end(), [&](const RecordedText& t) { return t.text == row.text; });
    // Stops the test before the next line reads through an end iterator.
    ASSERT_NE(found, texts.end()) << row.view << ": " << row.text;
    EXPECT_EQ(found->colour, to_u32(row.colour)) << row.view << ": " << row.text;
  }
  // The start-up failure shows nothing below its text.
  for (const RecordedText& t : views["start-up failure"]) EXPECT_NE(t.text, footer);
}

}  // namespace
}  // namespace qor::test
