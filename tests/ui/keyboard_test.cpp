// The keyboard alone reaches every enabled control, in reading order, and Escape closes what is
// open: the real screens in a headless window, driven by key presses.
#include "core/constants.hpp"
#include "look/colors.hpp"
#include "main/main_screen.hpp"
#include "ui/headless_ui.hpp"
#include "ui/ready_screen.hpp"
#include "ui/ui_state.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

namespace qor::test {
namespace {

// The walks compare labels as whole strings, so this must match the checkbox's text to the letter.
const char* const FULL_SCREEN = "Full screen (Option+Enter switches while playing)";

// Presses Tab (or Shift+Tab) `presses` times and notes which control shows the focus after each.
std::vector<std::string> walk(HeadlessUi& ui, LauncherState& state, std::size_t presses, bool backwards = false) {
  std::vector<std::string> seen;
  for (std::size_t i = 0; i < presses; ++i) {
    ui.press_key(state, ImGuiKey_Tab, backwards);
    // Read straight after the press, so entry i belongs to press i + 1. An empty string stands for
    // a press after which nothing shows the focus.
    seen.push_back(ui.focused());
  }
  return seen;
}

// Takes the list by value: the reversal works on a copy and the caller's order stays as it was.
std::vector<std::string> reversed(std::vector<std::string> labels) {
  std::reverse(labels.begin(), labels.end());
  return labels;
}

struct WalkCase {
  const char* name;
  bool complete;                                    // a full pristine copy: the ready form
  // May be null, as in the first-run case, which needs no clicks; the loop tests it before
  // calling.
  std::function<void(HeadlessUi&, LauncherState&)> prepare;
  std::vector<std::string> order;                   // every enabled control, in reading order
};

TEST(Keyboard, TabVisitsEveryEnabledControlInReadingOrderAndWraps) {
  // An ASSERT in a lambda leaves just that lambda, not the test: after a failed click here the
  // caller goes on, and the walk then reports the wrong order too.
  auto open_advanced = [](HeadlessUi& ui, LauncherState& state) { ASSERT_TRUE(ui.click(state, "Advanced")); };
  const WalkCase cases[] = {
      {"ready form with Advanced open and a newer launcher",
       true,
       [&](HeadlessUi& ui, LauncherState& state) {
         state.launcher_update = LauncherUpdate{"0.3.0", ManifestEntry{"macos", "a.dmg", std::string(64, '0'), 5}};
         open_advanced(ui, state);
       },
       {"Help", "PLAY", "Download it...", "##picture", FULL_SCREEN, "Keyboard Settings...", "Account and password...",
        "Repair game files", "Advanced", "##server", "Default", "Open game folder", "Show DOSBox log",
        "Add a different copy...", "Remove from this Mac..."}},
      {"ready form while the game runs: the actions that wait are passed over",
       true,
       [&](HeadlessUi& ui, LauncherState& state) {
         open_advanced(ui, state);
         // With the game running, PLAY, the account, the repair, the adding and the removal are
         // disabled. The first case's 15 labels, less the update line's button and these five,
         // leave the 9 below.
         state.emulator_run.child = start_sleeper();
       },
       {"Help", "##picture", FULL_SCREEN, "Keyboard Settings...", "Advanced", "##server", "Default", "Open game folder",
        "Show DOSBox log"}},
      {"the removal question",
       true,
       [&](HeadlessUi& ui, LauncherState& state) {
         open_advanced(ui, state);
         // The question takes the place of the button that asked it: "Yes, remove" and "Cancel"
         // stand at the end of the order, where "Remove from this Mac..." was.
         ASSERT_TRUE(ui.click(state, "Remove from this Mac..."));
       },
       {"Help", "PLAY", "##picture", FULL_SCREEN, "Keyboard Settings...", "Account and password...",
        "Repair game files", "Advanced", "##server", "Default", "Open game folder", "Show DOSBox log",
        "Add a different copy...", "Yes, remove", "Cancel"}},
      {"first-run form", false, nullptr, {"Help", "Choose game folder...", "Choose .zip file..."}},
      {"help view with the function keys open",
       true,
       [&](HeadlessUi& ui, LauncherState& state) {
         ASSERT_TRUE(ui.click(state, "Help"));
         // Opening this heading puts one more control into the walk, "Open Keyboard Settings...",
         // between the heading itself and the next one.
         ASSERT_TRUE(ui.click(state, "Function keys (F1-F10) on a Mac"));
       },
       {"Back", "Getting started", "Your account and characters", "Keys in the Dezuvaverez' Aved", "Keys in the game",
        "Function keys (F1-F10) on a Mac", "Open Keyboard Settings...", "Screen and picture", "Your keyboard",
        "Updates", "If something goes wrong", "Where your files are, and removing", "About"}},
  };
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.name);
    UiWorld world;
    HeadlessUi ui;
    LauncherState state = make_state(world, c.complete);
    // Declared after the state, so it is destroyed before it, also when an ASSERT ends the test
    // early.
    StopsChildAtEnd stops_child(state);
    ui.settle(state);
    if (c.prepare) c.prepare(ui, state);
    ui.settle(state);
    // The preparing clicks must not count as keyboard use. If one left a visible focus, the walk
    // would start from that control instead of from the first.
    ASSERT_EQ(ui.focused(), "") << "nothing shows the focus before the keyboard is used";

    const std::size_t n = c.order.size();
    // One press more than there are controls, to see the wrap. The first-run form has 3, so 4
    // presses give Help, folder, .zip, Help.
    std::vector<std::string> forward = walk(ui, state, n + 1);
    std::vector<std::string> expected = c.order;
    expected.push_back(c.order.front());  // past the last control Tab comes back to the first
    EXPECT_EQ(forward, expected);

    // From the first control Shift+Tab wraps to the last and walks back up.
    std::vector<std::string> backward = walk(ui, state, n, true);
    // The forward walk ended on the first control, so n steps back start with the last one and
    // finish on the first again: for the first-run form .zip, folder, Help.
    EXPECT_EQ(backward, reversed(c.order));
  }
}

TEST(Keyboard, ShiftTabBeforeAnyFocusStartsAtTheLastControl) {
  UiWorld world;
  HeadlessUi ui;
  LauncherState state = make_state(world, false);
  ui.settle(state);
  // With no focus to step back from, the walk enters at the end of the order, which in the
  // first-run form is the .zip button.
  EXPECT_EQ(walk(ui, state, 1, true), std::vector<std::string>{"Choose .zip file..."});
}

// Whatever has the focus is framed in the selection colour a few pixels outside its edge, where
// nothing else of it is drawn (a heading's own thin focus line lies on its edge and does not count).
TEST(Keyboard, TheFocusedControlIsFramedInTheSelectionColour) {
  ReadyScreen screen;
  auto& [world, ui, state] = screen;
  ASSERT_TRUE(ui.click(state, "Advanced"));
  const ImU32 yellow = to_u32(TEXT_YELLOW);
  auto framed = [&](const RecordedWidget& w) {
    // The probed rectangle is the widget's own, grown by 3.25 px on each side: a widget from x =
    // 100 to 200 is probed from 96.75 to 203.25. Finding the yellow among the colours there is
    // enough; other colours may be present as well.
    auto ring = outline_colours(ImVec2(w.min.x - 3.25f, w.min.y - 3.25f), ImVec2(w.max.x + 3.25f, w.max.y + 3.25f), 0,
                                1.75f);
    return std::find(ring.begin(), ring.end(), yellow) != ring.end();
  };
  const RecordedWidget* play = ui.find("PLAY");
  ASSERT_NE(play, nullptr);
  // The counter-check: without it the test would also pass if that colour were drawn around the
  // widgets all the time.
  EXPECT_FALSE(framed(*play)) << "nothing is framed before the keyboard is used";
  // 14 is the number of enabled controls with Advanced open and no newer launcher on offer, so the
  // loop goes once through the form without wrapping.
  for (int i = 0; i < 14; ++i) {
    ui.press_key(state, ImGuiKey_Tab);
    std::string label = ui.focused();
    // Has to stop the test here: the next line dereferences what the lookup returns, and an empty
    // label names no control.
    ASSERT_NE(label, "");
    EXPECT_TRUE(framed(*ui.find(label))) << label;
  }
}

TEST(Keyboard, EnterAndSpacePressTheFocusedControl) {
  ReadyScreen screen([](LauncherState& state) { std::filesystem::create_directories(game_folder(state.data_dir)); });
  auto& [world, ui, state] = screen;
  StopsChildAtEnd stops_child(state);
  ASSERT_EQ(walk(ui, state, 2), (std::vector<std::string>{"Help", "PLAY"}));
  ui.press_key(state, ImGuiKey_Enter);
  ui.run(state);
  // Enter must reach PLAY and not the Help button before it. The line in qor.conf is the trace of
  // the start; the status is printed if it is not there.
  EXPECT_FALSE(ui.screen_state.showing_help);
  EXPECT_NE(slurp(world.data_dir() / "qor.conf").find("call QORRUN"), std::string::npos) << state.status;

  // PLAY is disabled while the game runs, yet the walk goes on from its place.
  ASSERT_EQ(ui.focused(), "PLAY");
  stop_child(state.emulator_run.child.value_or(-1));
  // A sleeping process stands in for the game, so that it is certain to be running in the next
  // frame and the test decides when it ends.
  state.emulator_run.child = start_sleeper();
  ui.run(state);
  ASSERT_FALSE(ui.find("PLAY")->enabled);
  // One step back from the disabled PLAY is Help. Had the walk lost its place, Shift+Tab would
  // have begun at the last control instead.
  ASSERT_EQ(walk(ui, state, 1, true), std::vector<std::string>{"Help"});
  stop_child(*state.emulator_run.child);
  // The state must forget the process as well as the test stopping it, since a child held there is
  // what makes the screen busy.
  state.emulator_run.child.reset();
  ui.press_key(state, ImGuiKey_Space);
  ui.run(state);
  EXPECT_TRUE(ui.screen_state.showing_help);
  EXPECT_EQ(ui.focused(), "Back") << "the button keeps the focus when its text changes";
}

TEST(Keyboard, TabLeavesTheServerFieldForDefaultAndSavesWhatWasTyped) {
  ReadyScreen screen;
  auto& [world, ui, state] = screen;
  ASSERT_TRUE(ui.click(state, "Advanced"));
  ASSERT_TRUE(ui.click(state, "##server"));
  ui.type(state, "x");
  ASSERT_EQ(state.settings.server, default_server() + "x");
  EXPECT_FALSE(std::filesystem::exists(world.data_dir() / "settings.json"));

  // Tab moves the focus to Default without pressing it. Pressing would put the default server
  // back, and the "x" looked for in the file below would be gone.
  ASSERT_EQ(walk(ui, state, 1), std::vector<std::string>{"Default"});
  ui.run(state);
  EXPECT_NE(slurp(world.data_dir() / "settings.json").find(default_server() + "x"), std::string::npos);

  // Tabbing back in selects the text: typing replaces it.
  ASSERT_EQ(walk(ui, state, 1, true), std::vector<std::string>{"##server"});
  // The whole value is compared afterwards: had the text not been selected, the typed address
  // would have been added to the old one.
  ui.type(state, "example.org:23");
  EXPECT_EQ(state.settings.server, "example.org:23");
}

TEST(Keyboard, EscapeClosesTheOpenListFirstThenTheRemovalQuestion) {
  ReadyScreen screen;
  auto& [world, ui, state] = screen;
  ASSERT_TRUE(ui.click(state, "Advanced"));
  ASSERT_TRUE(ui.click(state, "Remove from this Mac..."));
  ASSERT_TRUE(ui.click(state, "##picture"));
  // This label belongs to a choice that is not the current one, so it is found while the list is
  // open and not when it is closed. That makes it the sign of the list's state here and below.
  ASSERT_TRUE(ui.find(PICTURE_LABELS[1])) << "the list is open";

  ui.press_key(state, ImGuiKey_Escape);
  EXPECT_FALSE(ui.find(PICTURE_LABELS[1])) << "the list closed";
  EXPECT_TRUE(ui.screen_state.confirm_remove) << "one Escape closes one thing";

  ui.press_key(state, ImGuiKey_Escape);
  EXPECT_FALSE(ui.screen_state.confirm_remove);
  EXPECT_TRUE(ui.find("Remove from this Mac..."));
  // Escape answers the question with no: the game's files are still there.
  EXPECT_TRUE(std::filesystem::exists(original_folder(world.data_dir()) / "GAME.EXE"));
}

TEST(Keyboard, EscapeInTheServerFieldIsTheFieldsOwn) {
  ReadyScreen screen;
  auto& [world, ui, state] = screen;
  ASSERT_TRUE(ui.click(state, "Advanced"));
  ASSERT_TRUE(ui.click(state, "Remove from this Mac..."));
  ASSERT_TRUE(ui.click(state, "##server"));
  ui.type(state, "x");
  // The removal question is open on purpose, as something else that Escape could close. The field
  // takes the key for itself, so the typing is undone and the question stays.
  ui.press_key(state, ImGuiKey_Escape);
  EXPECT_EQ(state.settings.server, default_server()) << "Escape takes the typing back";
  EXPECT_TRUE(ui.screen_state.confirm_remove);
}

TEST(Keyboard, TheRemovalQuestionTakesTheFocusToCancelAndGivesItBack) {
  ReadyScreen screen;
  auto& [world, ui, state] = screen;
  ASSERT_TRUE(ui.click(state, "Advanced"));
  // Shift+Tab from nothing lands on the last control, the removal button.
  ASSERT_EQ(walk(ui, state, 1, true), std::vector<std::string>{"Remove from this Mac..."});
  ui.press_key(state, ImGuiKey_Space);
  ui.run(state);
  EXPECT_TRUE(ui.screen_state.confirm_remove);
  // Focus on Cancel means that a second press of Space or Enter, made by habit, removes nothing.
  EXPECT_EQ(ui.focused(), "Cancel") << "the safe answer";
  ui.press_key(state, ImGuiKey_Enter);
  ui.run(state);
  EXPECT_FALSE(ui.screen_state.confirm_remove);
  // The button was gone while the question stood in its place, yet the focus comes back to it, so
  // a keyboard user goes on from where they were.
  EXPECT_EQ(ui.focused(), "Remove from this Mac...");
}

}  // namespace
}  // namespace qor::test
