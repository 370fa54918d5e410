#include "look/icon.hpp"
#include "look/pictures.hpp"

#include <gtest/gtest.h>

namespace qor {
namespace {

// Where the fire burns: the hearth's opening, and the flames of the two candles on the mantel.
struct Region {
  int x0, y0, x1, y1;
};  // inclusive
constexpr Region FLAME_REGIONS[] = {{30, 43, 57, 69}, {17, 21, 24, 29}, {63, 21, 70, 29}};

bool in_flames(int x, int y) {
  for (const Region& r : FLAME_REGIONS) {
    if (x >= r.x0 && x <= r.x1 && y >= r.y0 && y <= r.y1) return true;
  }
  return false;
}

TEST(Pictures, EveryPixelIsAPaletteIndex) {
  for (const auto& frame : HEARTH_PICTURES) {
    for (std::uint8_t px : frame) ASSERT_LE(px, 15);
  }
  for (std::uint8_t px : WINDOW_ICON_INDICES) ASSERT_LE(px, 15);
}

TEST(Pictures, HallFramesDifferOnlyInTheFlames) {
  for (std::size_t k = 1; k < 4; ++k) {
    SCOPED_TRACE(k);
    int changed = 0;
    for (int y = 0; y < HEARTH_SIZE; ++y) {
      for (int x = 0; x < HEARTH_SIZE; ++x) {
        const std::size_t i = static_cast<std::size_t>(y * HEARTH_SIZE + x);
        if (HEARTH_PICTURES[k][i] == HEARTH_PICTURES[0][i]) continue;
        EXPECT_TRUE(in_flames(x, y)) << "pixel (" << x << ", " << y << ") changes outside the fire";
        ++changed;
      }
    }
    // The fire must move visibly, not flicker a pixel or two.
    EXPECT_GT(changed, 40);
  }
}

TEST(Pictures, IconIsOpaquePaletteColours) {
  ASSERT_EQ(WINDOW_ICON.size(), 64u * 64u * 4u);
  for (std::size_t i = 0; i < ICON_PIXELS; ++i) {
    const Rgb c = EGA_PALETTE[WINDOW_ICON_INDICES[i]];
    ASSERT_TRUE(WINDOW_ICON[i * 4] == c.r && WINDOW_ICON[i * 4 + 1] == c.g && WINDOW_ICON[i * 4 + 2] == c.b &&
                WINDOW_ICON[i * 4 + 3] == 255)
        << "pixel " << i;
  }
  // A green gem in each corner, a blue field in the middle of each side.
  const auto index_at = [](int x, int y) { return WINDOW_ICON_INDICES[static_cast<std::size_t>(y * 64 + x)]; };
  for (auto [x, y] : {std::pair{5, 5}, {61, 5}, {5, 61}, {61, 61}}) {
    EXPECT_TRUE(index_at(x, y) == 2 || index_at(x, y) == 10) << x << "," << y;
  }
  EXPECT_EQ(index_at(8, 32), 1);
  EXPECT_EQ(index_at(55, 24), 1);
}

}  // namespace
}  // namespace qor
