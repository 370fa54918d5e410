// Keyboard use of the window beyond Dear ImGui's own arrows and Space: Tab and Shift+Tab move
// between widgets, and Enter presses the focused one, as players expect of a desktop window.
#pragma once

namespace qor {

// Called after the platform backend filled this frame's input and before ImGui::NewFrame.
void map_keyboard_navigation();

}  // namespace qor
