#include "headless.hpp"
#include "look/border.hpp"
#include "look/colors.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace qor {
namespace {

using test::DrawnRect;

constexpr ImU32 rgb(int r, int g, int b) { return IM_COL32(r, g, b, 255); }

// The border as the window should show it, written out from its description: ground, then the
// top, bottom, left and right bands, then the four gems.
std::vector<DrawnRect> expected_border(ImVec2 min, ImVec2 max) {
  struct Band {
    float from, to;
    ImU32 color;
  };
  const Band bands[] = {{0, 3, rgb(185, 162, 74)},
                        {3, 6, rgb(243, 227, 143)},
                        {6, 10, rgb(255, 246, 192)},
                        {10, 13, rgb(243, 227, 143)},
                        {13, 16, rgb(185, 162, 74)}};
  std::vector<DrawnRect> out{{min, max, rgb(0, 0, 0)}};
  for (float base : {min.y, max.y - 16}) {
    for (const Band& b : bands) out.push_back({{min.x, base + b.from}, {max.x, base + b.to}, b.color});
  }
  for (float base : {min.x, max.x - 16}) {
    for (const Band& b : bands) out.push_back({{base + b.from, min.y}, {base + b.to, max.y}, b.color});
  }
  const ImVec2 corners[] = {{min.x, min.y}, {max.x - 16, min.y}, {min.x, max.y - 16}, {max.x - 16, max.y - 16}};
  for (ImVec2 c : corners) {
    out.push_back({{c.x, c.y}, {c.x + 16, c.y + 16}, rgb(0, 96, 0)});
    out.push_back({{c.x + 2, c.y + 2}, {c.x + 14, c.y + 14}, rgb(0, 170, 0)});
    out.push_back({{c.x + 3, c.y + 3}, {c.x + 10.2f, c.y + 10.2f}, rgb(125, 255, 125)});
    out.push_back({{c.x + 3, c.y + 3}, {c.x + 6, c.y + 6}, rgb(255, 255, 255)});
  }
  return out;
}

struct Area {
  ImVec2 min, max;
};

class BorderTest : public ::testing::TestWithParam<Area> {};

TEST_P(BorderTest, PaintsGroundBandsAndGemsInOrderAlongTheWindowEdges) {
  const Area area = GetParam();
  test::HeadlessImGui imgui(1.0f, area.max);
  imgui.begin_frame();
  ImDrawList* list = ImGui::GetBackgroundDrawList();
  const int before = list->VtxBuffer.Size;
  draw_window_border(list, area.min, area.max);
  const std::vector<DrawnRect> drawn = test::rects_from(*list, before);
  imgui.end_frame();

  const std::vector<DrawnRect> expected = expected_border(area.min, area.max);
  ASSERT_EQ(drawn.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_FLOAT_EQ(drawn[i].min.x, expected[i].min.x);
    EXPECT_FLOAT_EQ(drawn[i].min.y, expected[i].min.y);
    EXPECT_FLOAT_EQ(drawn[i].max.x, expected[i].max.x);
    EXPECT_FLOAT_EQ(drawn[i].max.y, expected[i].max.y);
    EXPECT_EQ(drawn[i].color, expected[i].color);
  }
}

// The smallest window, one a player enlarged (the gems stay 16 px squares in the corners), and an
// area that does not start at the origin.
INSTANTIATE_TEST_SUITE_P(Areas, BorderTest,
                         ::testing::Values(Area{{0, 0}, {640, 540}}, Area{{0, 0}, {1234, 987}},
                                           Area{{10, 20}, {700, 600}}));

}  // namespace
}  // namespace qor
