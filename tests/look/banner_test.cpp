#include "headless.hpp"
#include "look/banner.hpp"
#include "look/fonts.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace qor {
namespace {

struct BannerDrawing {
  ImVec2 allocated_min;
  ImVec2 allocated_size;
  ImVec2 text_size;
  // The first glyph quad of each copy, in drawing order, and the colour of each copy.
  ImVec2 first_glyph[4];
  ImU32 color[4];
  int vertices = 0;
};

BannerDrawing draw_banner(test::HeadlessImGui& imgui, float size) {
  BannerDrawing d;
  imgui.begin_frame();
  ImGui::SetCursorPos(ImVec2(30.5f, 40));
  ImDrawList* list = ImGui::GetWindowDrawList();
  const int first = list->VtxBuffer.Size;
  draw_title_banner(size);
  d.allocated_min = ImGui::GetItemRectMin();
  d.allocated_size = ImGui::GetItemRectSize();
  d.text_size = font(Face::Monospace, size)->CalcTextSizeA(size, FLT_MAX, 0.0f, "DUSKHOLLOW");
  d.vertices = list->VtxBuffer.Size - first;
  const int per_copy = d.vertices / 4;
  for (int copy = 0; copy < 4; ++copy) {
    const ImDrawVert& v = list->VtxBuffer[first + copy * per_copy];
    d.first_glyph[copy] = v.pos;
    d.color[copy] = v.col;
  }
  imgui.end_frame();
  return d;
}

TEST(Banner, PaintsFourCopiesWithTheirOffsetsAndColours) {
  test::HeadlessImGui imgui;
  const BannerDrawing d = draw_banner(imgui, 25.0f);

  // Ten letters, one quad each, four times.
  EXPECT_EQ(d.vertices, 4 * 10 * 4);
  EXPECT_EQ(d.color[0], IM_COL32(160, 0, 0, 255));
  EXPECT_EQ(d.color[1], IM_COL32(0, 160, 160, 255));
  EXPECT_EQ(d.color[2], IM_COL32(232, 232, 244, 255));
  EXPECT_EQ(d.color[3], IM_COL32(200, 200, 224, 255));
  const ImVec2 face = d.first_glyph[2];
  EXPECT_FLOAT_EQ(d.first_glyph[0].x - face.x, 4);
  EXPECT_FLOAT_EQ(d.first_glyph[0].y - face.y, 4);
  EXPECT_FLOAT_EQ(d.first_glyph[1].x - face.x, 2);
  EXPECT_FLOAT_EQ(d.first_glyph[1].y - face.y, 2);
  // The edge copy sits 0.8 to the right, which the toolkit's whole-point text lands on one point.
  EXPECT_FLOAT_EQ(d.first_glyph[3].x - face.x, 1);
  EXPECT_FLOAT_EQ(d.first_glyph[3].y - face.y, 0);
}

TEST(Banner, AllocatesTheTextSizePlusFourInPointsAtEveryScale) {
  for (float size : {22.0f, 25.0f}) {
    SCOPED_TRACE(size);
    test::HeadlessImGui normal(1.0f);
    const BannerDrawing d = draw_banner(normal, size);
    EXPECT_FLOAT_EQ(d.allocated_size.x, d.text_size.x + 4);
    EXPECT_FLOAT_EQ(d.allocated_size.y, d.text_size.y + 4);
    // Ten monospace letters at `size` points, one line high.
    const ImFont* mono = font(Face::Monospace, size);
    EXPECT_NEAR(d.text_size.x, 10 * mono->FindGlyph('D')->AdvanceX * size / mono->FontSize, 0.01f);
    EXPECT_FLOAT_EQ(d.text_size.y, size);

    test::HeadlessImGui retina(2.0f);
    const BannerDrawing hi = draw_banner(retina, size);
    EXPECT_NEAR(hi.allocated_size.x, d.allocated_size.x, 0.5f);
    EXPECT_NEAR(hi.allocated_size.y, d.allocated_size.y, 0.5f);
  }
}

}  // namespace
}  // namespace qor
