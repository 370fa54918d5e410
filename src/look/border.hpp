// The gold bar frame around the whole window, with a green gem in each corner.
#pragma once
#include "look/colors.hpp"

#include <imgui.h>

#include <array>

namespace qor {

struct BorderBand {
  float from;  // px from the window's edge
  float to;
  Rgb color;
};

inline constexpr float BORDER_WIDTH = 16.0f;
inline constexpr std::array<BorderBand, 5> BORDER_BANDS{{
    {0.0f, 3.0f, GOLD},
    {3.0f, 6.0f, PALE_GOLD},
    {6.0f, 10.0f, CREAM},
    {10.0f, 13.0f, PALE_GOLD},
    {13.0f, 16.0f, GOLD},
}};

// Paints the black ground and the border over the rectangle min..max (the whole window), first
// thing in a frame. Later fills cover earlier ones: the side bands cross over the top and bottom
// ones and the gems sit on top.
void draw_window_border(ImDrawList* draw_list, ImVec2 min, ImVec2 max);

}  // namespace qor
