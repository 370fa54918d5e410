// The window's icon, 64 x 64 opaque RGBA pixels, top row first, in the palette's colours.
#pragma once
#include "look/pictures.hpp"

#include <array>
#include <cstdint>

namespace qor {

inline constexpr int WINDOW_ICON_SIZE = ICON_SIZE;
extern const std::array<std::uint8_t, ICON_PIXELS * 4> WINDOW_ICON;

}  // namespace qor
