// The one window's content: the main view with its forms, or the help view.
#pragma once
#include "core/frame.hpp"
#include "core/launcher_state.hpp"

#include <array>
#include <string_view>

namespace qor {

inline constexpr std::string_view MODIFIER_KEY_NAME = "Option";

// The combo box labels, in the order of `Picture`.
inline constexpr std::array<const char*, 3> PICTURE_LABELS = {
    "Sharp, fills the screen (recommended)", "Pixel-perfect (may leave wider borders)", "Old monitor look (CRT)"};

// The central panel over the whole window (28 px inside its edge) with the border behind it.
void draw_window(LauncherState& state, Frame& frame, bool busy);

// Everything inside the central panel, drawn afresh from the state.
void draw_main_screen(LauncherState& state, Frame& frame, bool busy);

}  // namespace qor
