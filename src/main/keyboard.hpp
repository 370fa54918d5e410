// Keyboard use of the window, as players expect of a desktop window: Tab and Shift+Tab walk every
// enabled control in reading order and wrap around, Enter and Space press the focused one, and
// Escape closes what is open. Dear ImGui 1.86 tabs only between text fields, and a move "down"
// passes every control that shares a row, so the walk is the launcher's own; the focus itself stays
// Dear ImGui's (its frame in the selection colour, its Space), so arrows and the mouse work with it.
#pragma once
#include <imgui.h>

#include <vector>

struct ImGuiWindow;

namespace qor {

// Called after the platform backend filled this frame's input and before ImGui::NewFrame.
void map_keyboard_navigation();

// The controls of one frame in the order Tab visits them: the order they are drawn in, which is
// reading order, since the screens are drawn row by row from the top (the Help button first) and
// each row from the left.
class KeyboardFocus {
 public:
  // Called once after ImGui::NewFrame, before any control is drawn.
  void begin_frame();
  // Called right after a control was drawn, while it is Dear ImGui's last item.
  void add_control(bool enabled, bool text_field = false);
  // Called once after every control of the frame: Tab and Shift+Tab move the focus.
  void finish_frame();

 private:
  struct Stop {
    ImGuiID id = 0;
    ImGuiWindow* window = nullptr;
    ImGuiID focus_scope = 0;
    ImVec2 min;
    ImVec2 max;
    bool text_field = false;
    bool enabled = true;
  };
  void focus(const Stop& stop) const;

  std::vector<Stop> stops_;
  bool tab_ = false;
  bool backwards_ = false;
  ImGuiID leaving_ = 0;  // the text field Tab took the focus from
};

// True in the frame Escape is pressed when nothing else took it: no list was open and no text
// field was being edited (those close or revert themselves on Escape).
bool escape_pressed_for_screen();

// Moves the keyboard focus to the control `id` of the current window, which may appear only from
// the next frame on (the button that opened a confirmation, say). Shown only if it was shown.
void give_focus_to(ImGuiID id);

}  // namespace qor
