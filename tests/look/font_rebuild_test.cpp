// The window makes its fonts again, in the same Dear ImGui context, when it moves to a display of
// another density: the new atlas holds every face and size rasterised for that density and
// nothing of the old one, and text keeps its size in points.
#include "headless.hpp"

#include "look/fonts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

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

// The window has its fonts rasterised on another thread while it is being made, before any Dear
// ImGui context exists; the context then takes that atlas over. It must hold what the context
// would have built itself, and tell the density it was built for.
TEST(Fonts, BuiltBeforeAnyContextOnAnotherThreadTheyAreTheContextsOwn) {
  ASSERT_EQ(ImGui::GetCurrentContext(), nullptr);
  ImFontAtlas aside;
  std::thread([&aside] { build_fonts(aside, 2.0f); }).join();
  unsigned char* aside_pixels = nullptr;
  int aside_width = 0, aside_height = 0;
  aside.GetTexDataAsAlpha8(&aside_pixels, &aside_width, &aside_height);

  ImGuiContext* own = ImGui::CreateContext();
  load_fonts(2.0f);
  unsigned char* own_pixels = nullptr;
  int own_width = 0, own_height = 0;
  ImGui::GetIO().Fonts->GetTexDataAsAlpha8(&own_pixels, &own_width, &own_height);
  ASSERT_EQ(aside_width, own_width);
  ASSERT_EQ(aside_height, own_height);
  EXPECT_TRUE(std::equal(aside_pixels, aside_pixels + aside_width * aside_height, own_pixels));
  EXPECT_EQ(built_font_scale(), 2.0f);
  ImGui::DestroyContext(own);

  ImGuiContext* taking_over = ImGui::CreateContext(&aside);
  EXPECT_EQ(built_font_scale(), 2.0f);
  EXPECT_FLOAT_EQ(font(TextStyle::Body)->FontSize, 26.0f);
  ImGui::DestroyContext(taking_over);

  ImGuiContext* empty = ImGui::CreateContext();
  EXPECT_EQ(built_font_scale(), 0.0f) << "no fonts yet";
  ImGui::DestroyContext(empty);
}

}  // namespace
}  // namespace qor
