// The pixels of the hall picture and the window icon as EGA palette indices (0 to 15), top row
// first. They are made at build time from the text grids in assets/.
#pragma once
#include "look/colors.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace qor {

inline constexpr int HEARTH_SIZE = 88;  // each frame is HEARTH_SIZE x HEARTH_SIZE
inline constexpr std::size_t HEARTH_PIXELS = HEARTH_SIZE * HEARTH_SIZE;
// Four frames of the hall; they differ only in the flames and sparks.
extern const std::array<std::array<std::uint8_t, HEARTH_PIXELS>, 4> HEARTH_PICTURES;

inline constexpr int ICON_SIZE = 64;
inline constexpr std::size_t ICON_PIXELS = ICON_SIZE * ICON_SIZE;
extern const std::array<std::uint8_t, ICON_PIXELS> WINDOW_ICON_INDICES;

// Opaque RGBA pixels of a picture given in palette indices (only the low 4 bits count).
template <std::size_t N>
constexpr std::array<std::uint8_t, N * 4> ega_to_rgba(const std::array<std::uint8_t, N>& indices) {
  std::array<std::uint8_t, N * 4> rgba{};
  for (std::size_t i = 0; i < N; ++i) {
    const Rgb c = EGA_PALETTE[indices[i] & 0x0F];
    rgba[i * 4 + 0] = c.r;
    rgba[i * 4 + 1] = c.g;
    rgba[i * 4 + 2] = c.b;
    rgba[i * 4 + 3] = 255;
  }
  return rgba;
}

}  // namespace qor
