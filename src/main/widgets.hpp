// Every interactive widget of the screens goes through these helpers: they apply the look's
// special cases in one place and, in tests, tell a recorder what was drawn where, so a test can
// click a widget by its label.
#pragma once
#include "core/frame.hpp"

#include <imgui.h>
#include <string>
#include <string_view>
#include <vector>

namespace qor {

struct RecordedWidget {
  std::string label;
  ImVec2 min;
  ImVec2 max;
  bool enabled = true;
  bool open = false;  // collapsing sections: whether the body shows
  ImVec2 center() const { return ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2); }
};

class WidgetRecorder {
 public:
  void clear() { widgets_.clear(); }
  void note(std::string_view label, ImVec2 min, ImVec2 max, bool enabled, bool open = false) {
    widgets_.push_back({std::string(label), min, max, enabled, open});
  }
  // The widget drawn last with this label in the frame recorded, if any.
  const RecordedWidget* find(std::string_view label) const {
    for (auto it = widgets_.rbegin(); it != widgets_.rend(); ++it) {
      if (it->label == label) return &*it;
    }
    return nullptr;
  }
  const std::vector<RecordedWidget>& widgets() const { return widgets_; }

 private:
  std::vector<RecordedWidget> widgets_;
};

namespace ui {

struct ButtonStyle {
  bool enabled = true;
  const char* hover = nullptr;   // hover text, shown also when disabled
  const ImU32* text_color = nullptr;     // in every state, in place of the theme's
  const ImU32* outline_color = nullptr;  // in every state, in place of the theme's
  ImVec2 size = ImVec2(0, 0);
};

// A button; true in the frame it is clicked.
bool button(Frame& frame, const char* label, const ButtonStyle& style = {});

// A check box bound to `value`; true when toggled this frame.
bool checkbox(Frame& frame, const char* label, bool* value);

// A combo box of `labels`; true (and `selected` changed) when the player picks a different entry.
bool combo(Frame& frame, const char* id, float width, const char* const* labels, int count, int* selected);

// A collapsing section; true while open.
bool collapsing_section(Frame& frame, const char* label, bool open_at_first, ImFont* heading_font = nullptr,
                        const ImU32* heading_color = nullptr);

// A one-line text field bound to `text`. Returns true in the frame it loses the keyboard focus
// after being edited or focused.
bool text_field(Frame& frame, const char* id, std::string* text, bool* edited);

// Text in one colour, wrapped to the available width.
void wrapped_text(std::string_view text, ImU32 color);
void wrapped_text(std::string_view text);

// n px of empty space below the previous item (beyond the usual item spacing).
void space(float n);

}  // namespace ui
}  // namespace qor
