// What the widgets actually draw, read from the frame's vertices: the outline and text colours of
// each state, captions on the line of the text inside the widget beside them, and the main view
// scrolling under a Help button that stays put.
#include "look/colors.hpp"
#include "look/theme.hpp"
#include "main/main_screen.hpp"
#include "ui/headless_ui.hpp"
#include "ui/ready_screen.hpp"
#include "ui/ui_state.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <functional>

namespace qor::test {
namespace {

// Dear ImGui draws a disabled widget at 60 % opacity.
ImU32 faded(Rgb colour) { return IM_COL32(colour.r, colour.g, colour.b, 153); }

// Leaves out the grounds: the widget's own, at any opacity, and that of an open list, which
// touches the face's bottom edge.
std::vector<ImU32> without_fill(std::vector<ImU32> colours) {
  auto rgb = [](ImU32 c) { return c & 0x00FFFFFF; };
  std::erase_if(colours, [&](ImU32 c) { return rgb(c) == rgb(to_u32(WIDGET_FILL)) || c == to_u32(WINDOW_FILL); });
  return colours;
}

struct StateCase {
  const char* name;
  const char* label;
  std::function<void(HeadlessUi&, LauncherState&)> act;  // brings the widget into its state
  ImU32 outline;
  ImU32 text;
};

TEST(Look, EachWidgetStateDrawsItsOutlineAndTextColours) {
  auto hover = [](const char* label) {
    return [label](HeadlessUi& ui, LauncherState& state) { ASSERT_TRUE(ui.hover(state, label)); };
  };
  auto hold = [](const char* label) {
    return [label](HeadlessUi& ui, LauncherState& state) {
      ASSERT_TRUE(ui.hover(state, label));
      ImGui::GetIO().MouseDown[0] = true;
      ui.run(state);
      ui.run(state);
    };
  };
  auto busy_and_hover = [](const char* label) {
    return [label](HeadlessUi& ui, LauncherState& state) {
      state.emulator_run.child = start_sleeper();
      ASSERT_TRUE(ui.hover(state, label));
    };
  };
  const StateCase cases[] = {
      {"a button at rest", "Keyboard Settings...", nullptr, to_u32(GOLD), to_u32(BRIGHT_CYAN)},
      {"a button under the pointer", "Keyboard Settings...", hover("Keyboard Settings..."), to_u32(BRIGHT_MAGENTA),
       to_u32(BRIGHT_MAGENTA)},
      {"a button held down", "Keyboard Settings...", hold("Keyboard Settings..."), to_u32(BRIGHT_MAGENTA),
       to_u32(BRIGHT_MAGENTA)},
      {"a closed combo box", "##picture", nullptr, to_u32(GOLD), to_u32(BRIGHT_CYAN)},
      {"a combo box with its list open", "##picture",
       [](HeadlessUi& ui, LauncherState& state) { ASSERT_TRUE(ui.click(state, "##picture")); }, to_u32(PALE_GOLD),
       to_u32(BRIGHT_CYAN)},
      {"a disabled button under the pointer keeps its resting look, faded", "Add a different copy...",
       busy_and_hover("Add a different copy..."), faded(GOLD), faded(BRIGHT_CYAN)},
      {"PLAY under the pointer keeps its pale gold outline", "PLAY", hover("PLAY"), to_u32(PALE_GOLD),
       to_u32(BRIGHT_GREEN)},
  };
  for (const StateCase& c : cases) {
    SCOPED_TRACE(c.name);
    ReadyScreen screen;
    auto& [world, ui, state] = screen;
    StopsChildAtEnd stops_child(state);
    ASSERT_TRUE(ui.click(state, "Advanced"));
    ImGui::GetIO().MousePos = ImVec2(-1000.0f, -1000.0f);
    ui.settle(state);
    if (c.act) c.act(ui, state);
    const RecordedWidget* widget = ui.find(c.label);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(without_fill(outline_colours(widget->min, widget->max, 0)), std::vector<ImU32>{c.outline});
    EXPECT_EQ(without_fill(inner_colours(widget->min, widget->max, 0)), std::vector<ImU32>{c.text});
    // Let go away from the widget: nothing is clicked.
    ImGui::GetIO().MousePos = ImVec2(-1000.0f, -1000.0f);
    ui.run(state);
    ImGui::GetIO().MouseDown[0] = false;
    ui.run(state);
  }
}

// A caption before a framed widget sits on the line of the text inside the widget's frame.
TEST(Look, CaptionsShareTheLineOfTheTextInTheirWidget) {
  ReadyScreen screen([&](LauncherState& state) {
    state.launcher_update = LauncherUpdate{"0.3.0", ManifestEntry{"macos", "a.dmg", std::string(64, '0'), 5}};
  });
  auto& [world, ui, state] = screen;
  ASSERT_TRUE(ui.click(state, "Advanced"));
  const struct {
    const char* caption;
    const char* widget;
  } rows[] = {
      {"Picture:", "##picture"},
      {"F1-F10: hold fn, or make them standard F-keys:", "Keyboard Settings..."},
      {"Server:", "##server"},
      {"New launcher 0.3.0 is ready.", "Download it..."},
  };
  const float padding = ImGui::GetStyle().FramePadding.y;
  for (const auto& row : rows) {
    const RecordedText* caption = ui.find_text(row.caption);
    const RecordedWidget* widget = ui.find(row.widget);
    ASSERT_NE(caption, nullptr) << row.caption;
    ASSERT_NE(widget, nullptr) << row.widget;
    EXPECT_FLOAT_EQ(caption->min.y, widget->min.y + padding) << row.caption;
    EXPECT_LT(caption->max.x, widget->min.x) << row.caption << " stands before its widget";
  }
}

// At the opening size the ready form with Advanced open, the removal question and a status line
// is taller than the window: the main view scrolls, its bar shows in the margin, the Help button
// stays where it is and the status line comes fully into view.
TEST(Look, TheMainViewScrollsUnderAFixedHelpButton) {
  // 640 x 540, the window's opening size
  ReadyScreen screen;
  auto& [world, ui, state] = screen;
  // The margin strip right of the central area (whose widgets' outlines reach 1 px into it), in
  // the rows below the Help button: where the bar goes.
  const ImVec2 strip_min(640.0f - 28.0f + 2.0f, 28.0f + 30.0f);
  const ImVec2 strip_max(640.0f - 16.0f, 540.0f - 28.0f);
  EXPECT_EQ(colours_in(strip_min, strip_max), std::vector<ImU32>{}) << "no bar while everything fits";

  ASSERT_TRUE(ui.click(state, "Advanced"));
  ASSERT_TRUE(ui.click(state, "Remove from this Mac..."));
  set_status(state, "Something failed", true);
  ui.settle(state);
  auto bar = colours_in(strip_min, strip_max);
  EXPECT_NE(std::find(bar.begin(), bar.end(), to_u32(FIELD_FILL)), bar.end()) << "the bar's track";
  EXPECT_NE(std::find(bar.begin(), bar.end(), to_u32(GOLD)), bar.end()) << "the bar's grab";
  const RecordedText* status = ui.find_text("Something failed");
  ASSERT_NE(status, nullptr);
  EXPECT_GT(status->max.y, 540.0f - 28.0f) << "below the bottom margin before scrolling";

  ui.wheel(state, ImVec2(300.0f, 300.0f), -20);
  const RecordedWidget* help = ui.find("Help");
  ASSERT_NE(help, nullptr);
  EXPECT_FLOAT_EQ(help->min.y, 28.0f);
  EXPECT_FLOAT_EQ(help->max.x, 640.0f - 28.0f);
  status = ui.find_text("Something failed");
  ASSERT_NE(status, nullptr);
  EXPECT_LE(status->max.y, 540.0f - 28.0f);
  EXPECT_GE(status->min.y, 28.0f);
  // The content keeps its width: the bar is beside it, not over it.
  for (const RecordedText& text : ui.recorder().texts()) EXPECT_LE(text.max.x, 640.0f - 28.0f + 0.5f) << text.text;

  // The Help button still answers the pointer over content that scrolled under it.
  ASSERT_TRUE(ui.click(state, "Help"));
  EXPECT_TRUE(ui.screen_state.showing_help);
}

}  // namespace
}  // namespace qor::test
