// Drives the real frame loop in a headless Dear ImGui context: fonts built, no renderer. A test
// clicks a widget by its label (pointer over it, press in one frame, release in the next) and then
// looks at the state and the files it changed.
#pragma once
#include "core/launcher_state.hpp"
#include "main/screen_state.hpp"
#include "main/widgets.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ImGuiContext;

namespace qor::test {

// The colours of the last frame's vertices in a band around a rectangle's edges (its outline),
// or inside it away from the edges (its text and marks); a colour that fills the whole rectangle
// is left out of both.
std::vector<ImU32> outline_colours(ImVec2 min, ImVec2 max, ImU32 fill, float band = 2.5f);
std::vector<ImU32> inner_colours(ImVec2 min, ImVec2 max, ImU32 fill, float inset = 3.0f);
// The colours of the last frame's vertices inside a rectangle.
std::vector<ImU32> colours_in(ImVec2 min, ImVec2 max);

class HeadlessUi {
 public:
  explicit HeadlessUi(float width = 640.0f, float height = 540.0f);
  ~HeadlessUi();
  HeadlessUi(const HeadlessUi&) = delete;
  HeadlessUi& operator=(const HeadlessUi&) = delete;

  // One frame of frame_update. `prepare` may fill the frame (dropped paths, time) first.
  void run(LauncherState& state, const std::function<void(Frame&)>& prepare = {});
  // Runs frames until nothing changes the layout (the first frames of a window settle sizes).
  void settle(LauncherState& state);
  // Clicks the widget drawn with this label in the last frame. False when there is none.
  bool click(LauncherState& state, std::string_view label);
  // Moves the pointer over a widget and keeps it there for a frame.
  bool hover(LauncherState& state, std::string_view label);
  // Types text into the focused field (one frame).
  void type(LauncherState& state, std::string_view text);
  // Presses and releases a key (a Dear ImGui key number, e.g. ImGuiKey_Tab).
  void press_key(LauncherState& state, int key, bool shift = false);
  // Clicks on empty ground, away from every widget.
  void click_background(LauncherState& state);
  // Turns the mouse wheel over a point by `steps` notches (negative: towards the bottom), one
  // notch a frame, and lets the scrolling settle.
  void wheel(LauncherState& state, ImVec2 at, int steps);
  // One frame that draws only what `draw` draws, in a window over the whole display with the
  // central area's margin, with the same recorder and keyboard walk as the screens.
  void run_screen(const std::function<void(ui::Screen&)>& draw);

  const RecordedWidget* find(std::string_view label) const { return recorder_.find(label); }
  const RecordedText* find_text(std::string_view text) const { return recorder_.find_text(text); }
  const WidgetRecorder& recorder() const { return recorder_; }
  // The label of the widget that shows the keyboard focus in the last frame; empty when none.
  std::string focused() const;
  std::optional<std::chrono::nanoseconds> last_repaint() const { return last_repaint_; }

  // What the window holds beside the launcher's state (the open view, the hall's textures).
  ScreenState screen_state;
  // The clock frames see; tests move it to test animation.
  double time = 1000.0;
  std::optional<std::filesystem::path> folder_choice;
  std::optional<std::filesystem::path> zip_choice;
  int choosers_opened = 0;

 private:
  ImGuiContext* context_ = nullptr;
  WidgetRecorder recorder_;
  std::optional<std::chrono::nanoseconds> last_repaint_;
  std::intptr_t next_texture_ = 1;
};

}  // namespace qor::test
