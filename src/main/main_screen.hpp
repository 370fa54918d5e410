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

// The row that offers the newer launcher in `launcher_update`: "Update now" when the app bundle
// at `app_bundle` may replace itself, else the download page; the percentage while it updates.
// The main screen gives it `find_app_bundle()`, the bundle the launcher runs from.
void draw_update_line(LauncherState& state, ui::Screen& screen, const std::optional<std::filesystem::path>& app_bundle);

}  // namespace qor
