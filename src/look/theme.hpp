// The window's style: Dear ImGui's dark style with the game's colours, square corners and the
// spacing of the launcher's screens. The text styles and their fonts are in look/fonts.hpp.
#pragma once
#include "look/colors.hpp"
#include "look/fonts.hpp"

namespace qor {

// Sets the current context's style; call once, after the context exists and before the first
// frame. The window stays dark whatever appearance the system uses.
void apply_theme();

// The states an interactive widget is drawn in. Dear ImGui draws every state of a widget with the
// one Border and Text colour, so the launcher's widget helpers push these per state. Text fields
// share FrameBg with check boxes and combo boxes: their helper pushes FIELD_FILL for it.
enum class WidgetState { Inactive, Hovered, Active, Open };

struct WidgetVisuals {
  Rgb fill;            // the widget's ground (Button, FrameBg)
  Rgb outline;         // its frame, 1 px
  Rgb text;            // its text and icons
};

constexpr WidgetVisuals widget_visuals(WidgetState state) {
  switch (state) {
    case WidgetState::Hovered:
    case WidgetState::Active:
      return {WIDGET_FILL, BRIGHT_MAGENTA, BRIGHT_MAGENTA};
    case WidgetState::Open:
      return {WIDGET_FILL, PALE_GOLD, BRIGHT_CYAN};
    case WidgetState::Inactive:
      break;
  }
  return {WIDGET_FILL, GOLD, BRIGHT_CYAN};
}

}  // namespace qor
