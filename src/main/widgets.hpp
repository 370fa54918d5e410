// Every widget and every text of the screens goes through these helpers: they apply the look's
// special cases in one place, put each control in the keyboard's walk and, in tests, tell a
// recorder what was drawn where and in which colour, so a test can click a widget by its label
// and read the screen's texts.
#pragma once
#include "core/frame.hpp"
#include "main/keyboard.hpp"

#include <imgui.h>
#include <string>
#include <string_view>
#include <vector>

namespace qor {

struct RecordedWidget {
  std::string label;  // as shown: an id after "###" is left out
  ImVec2 min;
  ImVec2 max;
  bool enabled = true;
  bool open = false;     // collapsing sections: whether the body shows
  bool focused = false;  // shows the keyboard focus
  ImVec2 center() const { return ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2); }
};

// A text that is not a widget: a label, a caption, a line of help.
struct RecordedText {
  std::string text;
  ImU32 colour = 0;  // as drawn, alpha included
  ImVec2 min;
  ImVec2 max;
};

class WidgetRecorder {
 public:
  void clear() {
    widgets_.clear();
    texts_.clear();
  }
  void note(RecordedWidget widget) { widgets_.push_back(std::move(widget)); }
  void note_text(RecordedText text) { texts_.push_back(std::move(text)); }
  // The widget drawn last with this label in the frame recorded, if any.
  const RecordedWidget* find(std::string_view label) const {
    for (auto it = widgets_.rbegin(); it != widgets_.rend(); ++it) {
      if (it->label == label) return &*it;
    }
    return nullptr;
  }
  // The text drawn last with exactly these words in the frame recorded, if any.
  const RecordedText* find_text(std::string_view text) const {
    for (auto it = texts_.rbegin(); it != texts_.rend(); ++it) {
      if (it->text == text) return &*it;
    }
    return nullptr;
  }
  const std::vector<RecordedWidget>& widgets() const { return widgets_; }
  const std::vector<RecordedText>& texts() const { return texts_; }

 private:
  std::vector<RecordedWidget> widgets_;
  std::vector<RecordedText> texts_;
};

namespace ui {

// One frame of the screens: the toolkit facade and the controls the keyboard walks.
class Screen {
 public:
  explicit Screen(Frame& frame) : frame_(frame) {}
  Frame& frame() { return frame_; }
  KeyboardFocus& keyboard() { return keyboard_; }

 private:
  Frame& frame_;
  KeyboardFocus keyboard_;
};

struct ButtonStyle {
  bool enabled = true;
  const char* hover = nullptr;           // hover text, shown also when disabled
  const ImU32* text_color = nullptr;     // in every state, in place of the theme's
  const ImU32* outline_color = nullptr;  // in every state, in place of the theme's
  ImVec2 size = ImVec2(0, 0);
};

// A button; true in the frame it is clicked.
bool button(Screen& screen, const char* label, const ButtonStyle& style = {});

// A check box bound to `value`; true when toggled this frame.
bool checkbox(Screen& screen, const char* label, bool* value);

// A combo box of `labels`; true (and `selected` changed) when the player picks a different entry.
bool combo(Screen& screen, const char* id, float width, const char* const* labels, int count, int* selected);

// A collapsing section; true while open.
bool collapsing_section(Screen& screen, const char* label, bool open_at_first, ImFont* heading_font = nullptr,
                        const ImU32* heading_color = nullptr);

// A one-line text field bound to `text`. Returns true in the frame it loses the keyboard focus
// after being edited or focused. A character for which `refuses` is true is never taken, typed
// or pasted.
bool text_field(Screen& screen, const char* id, std::string* text, bool* edited, bool (*refuses)(char32_t) = nullptr);

// One line of text in one colour, in the current font or `font`.
void text(Screen& screen, std::string_view text, ImU32 color, ImFont* font = nullptr);

// Text wrapped to the available width, in one colour or the theme's ordinary text colour.
void wrapped_text(Screen& screen, std::string_view text, ImU32 color);
void wrapped_text(Screen& screen, std::string_view text);

// The caption of the framed widget that follows on the same row: its text sits on the line of
// the text inside the widget's frame.
void caption(Screen& screen, std::string_view text, ImU32 color);

// A vertical scroll area of `size` (see begin_scroll_area); the content follows, then
// end_scroll_area. When the content is taller, the wheel and a scroll bar scroll it; the bar lies
// just right of the area, in the margin, so the content keeps its width with or without it.
void begin_scroll_area(const char* id, ImVec2 size);
void end_scroll_area();

// n px of empty space below the previous item (beyond the usual item spacing).
void space(float n);

}  // namespace ui
}  // namespace qor
