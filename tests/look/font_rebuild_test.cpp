// The window makes its fonts again, in the same Dear ImGui context, when it moves to a display of
// another density: the new atlas holds every face and size rasterised for that density and
// nothing of the old one, and text keeps its size in points.
#include "headless.hpp"

#include "look/fonts.hpp"

#include <gtest/gtest.h>

namespace qor {
namespace {

constexpr const char* TEXT = "Your game files are in. Press Play!";

float body_text_width() {
  ImGui::PushFont(font(TextStyle::Body));
  const float width = ImGui::CalcTextSize(TEXT).x;
  EXPECT_FLOAT_EQ(ImGui::GetFontSize(), 13.0f) << "sizes stay in points";
  ImGui::PopFont();
  return width;
}

TEST(Fonts, MadeAgainForAnotherDensityInTheSameContext) {
  test::HeadlessImGui ui(1.0f);
  ui.begin_frame();
  const float width_at_one = body_text_width();
  ui.end_frame();
  auto capital_height = [] {
    const ImFontGlyph* glyph = font(TextStyle::Body)->FindGlyph('H');
    return glyph->Y1 - glyph->Y0;
  };
  const float capital_at_one = capital_height();

  for (float density : {2.0f, 1.0f, 1.5f, 3.0f}) {
    SCOPED_TRACE(density);
    load_fonts(density);  // between frames, as the window does
    const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    EXPECT_EQ(atlas.Fonts.Size, static_cast<int>(BAKED_FONTS.size())) << "nothing left of the old atlas";
    for (const BakedFont& baked : BAKED_FONTS) {
      const ImFont* made = font(baked.face, baked.size);
      ASSERT_NE(made, nullptr);
      EXPECT_FLOAT_EQ(made->FontSize, baked.size * density) << "rasterised in pixels";
      EXPECT_FLOAT_EQ(made->Scale, 1.0f / density) << "drawn in points";
    }
    EXPECT_NEAR(capital_height() / density, capital_at_one, 1.0f) << "a capital is rasterised density times as tall";
    ui.begin_frame();
    EXPECT_NEAR(body_text_width(), width_at_one, 1.0f);
    ui.end_frame();
  }
}

}  // namespace
}  // namespace qor
