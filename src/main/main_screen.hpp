// The one window's content: the main view with its forms, or the help view.
#pragma once
#include "core/frame.hpp"
#include "core/launcher_state.hpp"
#include "main/screen_state.hpp"
#include "main/widgets.hpp"

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>

namespace qor {

inline constexpr std::string_view MODIFIER_KEY_NAME = "Option";

// The combo box labels, in the order of `Picture`.
inline constexpr std::array<const char*, 3> PICTURE_LABELS = {
    "Sharp, fills the screen (recommended)", "Pixel-perfect (may leave wider borders)", "Old monitor look (CRT)"};

// The border, the Help button and the central panel over the whole window (28 px inside its edge).
void draw_window(LauncherState& state, ScreenState& screen_state, Frame& frame, bool busy);

// Everything inside the central panel but the Help button, drawn afresh from the state: the main
// view in a scroll area, or the help view.
void draw_main_screen(LauncherState& state, ScreenState& screen_state, ui::Screen& screen, bool busy);

// The row that offers the newer launcher in `launcher_update`: "Update now" where the app may
// replace itself (`update_in_place`, decided when the offer came), else the download page; the
// percentage while it updates.
void draw_update_line(LauncherState& state, ui::Screen& screen);

}  // namespace qor
