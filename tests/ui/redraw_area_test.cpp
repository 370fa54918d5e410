#include "main/redraw_area.hpp"

#include "look/hearth.hpp"
#include "ui/headless_ui.hpp"
#include "ui/ui_state.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>

namespace qor::test {
namespace {

// The main view as the window draws it, at a content scale (pixels per point).
struct MainView {
  explicit MainView(float scale) : state(make_state(world, true)) {
    ImGui::GetIO().DisplayFramebufferScale = ImVec2(scale, scale);
    ui.settle(state);
  }
  const ImDrawData& frame() {
    ui.run(state);
    return *ImGui::GetDrawData();
  }
  UiWorld world;
  HeadlessUi ui;
  LauncherState state;
};

// The fire's next step changes one picture of 150 x 180 points: only its pixels are drawn again.
TEST(RedrawArea, TheFiresNextStepRedrawsOnlyItsPicture) {
  for (float scale : {1.0f, 2.0f}) {
    SCOPED_TRACE(scale);
    MainView view(scale);
    DrawnFrame shown;
    shown.remember(view.frame());
    view.ui.time += HEARTH_STEP;
    const RedrawArea area = shown.compare(view.frame());
    ASSERT_EQ(area.kind, RedrawArea::Kind::Part);
    EXPECT_EQ(area.part.width, static_cast<int>(HEARTH_PICTURE_WIDTH * scale));
    EXPECT_EQ(area.part.height, static_cast<int>(HEARTH_PICTURE_HEIGHT * scale));
    EXPECT_GT(area.part.x, 0);
    EXPECT_GT(area.part.y, 0);
  }
}

TEST(RedrawArea, AFrameLikeTheOneShownRedrawsNothing) {
  MainView view(1.0f);
  DrawnFrame shown;
  shown.remember(view.frame());
  EXPECT_EQ(shown.compare(view.frame()).kind, RedrawArea::Kind::Nothing);
  view.ui.time += HEARTH_STEP * 0.5;  // within the same step of the fire
  EXPECT_EQ(shown.compare(view.frame()).kind, RedrawArea::Kind::Nothing);
}

TEST(RedrawArea, AnyOtherChangeRedrawsTheWhole) {
  struct Case {
    std::string name;
    std::function<void(MainView&, DrawnFrame&)> change;
  };
  const Case cases[] = {
      {"the pointer over Help", [](MainView& v, DrawnFrame&) { ASSERT_TRUE(v.ui.hover(v.state, "Help")); }},
      {"a new status line", [](MainView& v, DrawnFrame&) { set_status(v.state, "Something happened.", false); }},
      {"a larger window", [](MainView&, DrawnFrame&) { ImGui::GetIO().DisplaySize = ImVec2(700, 540); }},
      {"another framebuffer scale", [](MainView&, DrawnFrame&) { ImGui::GetIO().DisplayFramebufferScale = ImVec2(2, 2); }},
      {"the window's pixels lost", [](MainView&, DrawnFrame& shown) { shown.forget(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MainView view(1.0f);
    DrawnFrame shown;
    shown.remember(view.frame());
    c.change(view, shown);
    EXPECT_EQ(shown.compare(view.frame()).kind, RedrawArea::Kind::Whole);
  }
  DrawnFrame never_shown;
  MainView view(1.0f);
  EXPECT_EQ(never_shown.compare(view.frame()).kind, RedrawArea::Kind::Whole);
}

// What the main view's fire step needs drawn: the new picture alone, since it is opaque and covers
// every pixel of the part; without that knowledge, the part's ground and everything touching it.
TEST(RedrawArea, AFireStepsPartIsThePictureAlone) {
  MainView view(1.0f);
  DrawnFrame shown;
  shown.remember(view.frame());
  view.ui.time += HEARTH_STEP;
  ImDrawData& next = *ImGui::GetDrawData();
  view.frame();
  const RedrawArea area = shown.compare(next);
  ASSERT_EQ(area.kind, RedrawArea::Kind::Part);
  const ImTextureID font_atlas = ImGui::GetIO().Fonts->TexID;
  const int whole_indices = next.TotalIdxCount;

  PartDrawing pictures_opaque;
  ASSERT_TRUE(pictures_opaque.make(next, area.part, [&](ImTextureID t) { return t != font_atlas; }));
  EXPECT_FALSE(pictures_opaque.needs_ground());
  ASSERT_EQ(pictures_opaque.data().TotalIdxCount, 6);
  EXPECT_EQ(next.TotalIdxCount, whole_indices) << "the whole frame is left as it was";

  PartDrawing nothing_opaque;
  ASSERT_TRUE(nothing_opaque.make(next, area.part, [](ImTextureID) { return false; }));
  EXPECT_TRUE(nothing_opaque.needs_ground());
  const ImDrawData& part = nothing_opaque.data();
  EXPECT_GT(part.TotalIdxCount, 6);
  EXPECT_LT(part.TotalIdxCount * 10, whole_indices) << "only what touches the part";
  // Every triangle that covers a pixel centre of the part is kept.
  auto reaches = [&](const ImVec2& a, const ImVec2& b, const ImVec2& c) {
    const float x0 = std::min({a.x, b.x, c.x}), x1 = std::max({a.x, b.x, c.x});
    const float y0 = std::min({a.y, b.y, c.y}), y1 = std::max({a.y, b.y, c.y});
    return x1 > area.part.x + 0.5f && x0 < area.part.x + area.part.width - 0.5f && y1 > area.part.y + 0.5f &&
           y0 < area.part.y + area.part.height - 0.5f && x1 - x0 >= 1.0f && y1 - y0 >= 1.0f;
  };
  auto count_reaching = [&](const ImDrawData& data) {
    int count = 0;
    for (int l = 0; l < data.CmdListsCount; ++l) {
      const ImDrawList& list = *data.CmdLists[l];
      for (const ImDrawCmd& c : list.CmdBuffer) {
        if (c.ClipRect.z <= area.part.x || c.ClipRect.x >= area.part.x + area.part.width) continue;
        for (unsigned int i = c.IdxOffset; i + 2 < c.IdxOffset + c.ElemCount; i += 3) {
          auto at = [&](unsigned int k) {
            return list.VtxBuffer[static_cast<int>(c.VtxOffset + list.IdxBuffer[static_cast<int>(k)])].pos;
          };
          count += reaches(at(i), at(i + 1), at(i + 2));
        }
      }
    }
    return count;
  };
  EXPECT_EQ(count_reaching(part), count_reaching(next));
  EXPECT_GT(count_reaching(next), 3);
}

// The scissor box Dear ImGui's OpenGL 3 renderer (1.86) sets for a command, from its source: the
// clip rectangle in framebuffer pixels, each value truncated, y counted from the bottom.
struct Box {
  int x0, y0, x1, y1;  // from the top left, end exclusive
  bool empty() const { return x1 <= x0 || y1 <= y0; }
};
Box renderer_box(const ImDrawData& data, const ImVec4& clip) {
  const ImVec2 s = data.FramebufferScale;
  const int fb_height = static_cast<int>(data.DisplaySize.y * s.y);
  const ImVec2 min((clip.x - data.DisplayPos.x) * s.x, (clip.y - data.DisplayPos.y) * s.y);
  const ImVec2 max((clip.z - data.DisplayPos.x) * s.x, (clip.w - data.DisplayPos.y) * s.y);
  if (max.x <= min.x || max.y <= min.y) return {0, 0, 0, 0};
  const int x = static_cast<int>(min.x), y = static_cast<int>(fb_height - max.y);
  const int w = static_cast<int>(max.x - min.x), h = static_cast<int>(max.y - min.y);
  return {x, fb_height - y - h, x + w, fb_height - y};
}

// Clipped to a part, each command draws exactly its own pixels inside the part; where the scale
// cannot give that, nothing is changed and the caller draws the whole frame.
TEST(RedrawArea, ClippingToAPartKeepsEachCommandsPixelsInsideIt) {
  const PixelRect parts[] = {{0, 0, 1, 1}, {100, 50, 150, 180}, {37, 91, 301, 17}, {590, 500, 50, 40}, {0, 0, 640, 540}};
  for (float scale : {1.0f, 2.0f, 1.25f, 1.5f, 3.0f, 1.3f, 1.75f}) {
    MainView view(scale);
    ImDrawData& data = *ImGui::GetDrawData();
    view.frame();
    std::vector<ImVec4> original;
    for (int l = 0; l < data.CmdListsCount; ++l) {
      for (const ImDrawCmd& c : data.CmdLists[l]->CmdBuffer) original.push_back(c.ClipRect);
    }
    // A clip rectangle off whole pixels, as a scrolled child's can be.
    data.CmdLists[0]->CmdBuffer[0].ClipRect = original[0] = ImVec4(10.5f, 3.25f, 200.75f, 300.5f);
    int exact = 0;
    for (const PixelRect& p : parts) {
      SCOPED_TRACE(testing::Message() << "scale " << scale << " part " << p.x << "," << p.y << " " << p.width << "x"
                                      << p.height);
      const PixelRect part{static_cast<int>(p.x * scale), static_cast<int>(p.y * scale),
                           static_cast<int>(p.width * scale), static_cast<int>(p.height * scale)};
      std::size_t i = 0;
      for (int l = 0; l < data.CmdListsCount; ++l) {
        for (ImDrawCmd& c : data.CmdLists[l]->CmdBuffer) c.ClipRect = original[i++];
      }
      const bool clipped = clip_to(data, part);
      exact += clipped;
      i = 0;
      for (int l = 0; l < data.CmdListsCount; ++l) {
        for (const ImDrawCmd& c : data.CmdLists[l]->CmdBuffer) {
          const ImVec4& before = original[i++];
          if (!clipped) {
            ASSERT_TRUE(c.ClipRect.x == before.x && c.ClipRect.y == before.y && c.ClipRect.z == before.z &&
                        c.ClipRect.w == before.w);
            continue;
          }
          const Box whole = renderer_box(data, before), now = renderer_box(data, c.ClipRect);
          const Box want{std::max(whole.x0, part.x), std::max(whole.y0, part.y),
                         std::min(whole.x1, part.x + part.width), std::min(whole.y1, part.y + part.height)};
          if (whole.empty() || want.empty()) {
            ASSERT_TRUE(now.empty());
          } else {
            ASSERT_EQ(now.x0, want.x0);
            ASSERT_EQ(now.y0, want.y0);
            ASSERT_EQ(now.x1, want.x1);
            ASSERT_EQ(now.y1, want.y1);
          }
        }
      }
    }
    // The scales a screen has in practice clip exactly.
    if (scale == 1.0f || scale == 2.0f) {
      EXPECT_EQ(exact, static_cast<int>(std::size(parts))) << scale;
    }
  }
}

}  // namespace
}  // namespace qor::test
