/*
 * Pins down the colours, spacing and fonts that the interface is drawn with. Where a test needs
 * the theme, it creates a HeadlessImGui first, whose constructor applies the theme and loads the
 * fonts, and then reads the current context's style or looks faces up with font(). Widget colours
 * come from widget_visuals, which is called without any context. The replacement glyph is checked
 * in a bare context with fonts only, down to its pixels in the atlas.
 */
#include "headless.hpp"
#include "look/fonts.hpp"
#include "look/theme.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace qor {
namespace {

// Compares after packing to 8 bits per channel, so float rounding does not matter; the colour must
// also be fully opaque.
bool same(const ImVec4& c, int r, int g, int b) { return ImGui::ColorConvertFloat4ToU32(c) == IM_COL32(r, g, b, 255); }

TEST(Theme, ColoursSpacingAndSquareCorners) {
  test::HeadlessImGui imgui;
  const ImGuiStyle& style = ImGui::GetStyle();
  struct Colour {
    ImGuiCol col;
    int r, g, b;
  };
  const Colour colours[] = {
      {ImGuiCol_Text, 255, 255, 133},
      {ImGuiCol_WindowBg, 0, 0, 0},
      {ImGuiCol_PopupBg, 8, 8, 0},
      {ImGuiCol_Border, 185, 162, 74},
      {ImGuiCol_Separator, 185, 162, 74},
      {ImGuiCol_Button, 16, 16, 0},
      {ImGuiCol_ButtonHovered, 16, 16, 0},
      {ImGuiCol_ButtonActive, 16, 16, 0},
      {ImGuiCol_FrameBg, 16, 16, 0},
      {ImGuiCol_FrameBgHovered, 16, 16, 0},
      {ImGuiCol_FrameBgActive, 16, 16, 0},
      {ImGuiCol_CheckMark, 85, 255, 255},
      {ImGuiCol_Header, 0, 0, 170},
      {ImGuiCol_TextSelectedBg, 0, 0, 170},
      {ImGuiCol_NavHighlight, 255, 255, 133},
      {ImGuiCol_TableRowBgAlt, 20, 20, 8},
      {ImGuiCol_ScrollbarBg, 10, 10, 10},
      {ImGuiCol_ScrollbarGrab, 185, 162, 74},
      {ImGuiCol_ScrollbarGrabHovered, 255, 85, 255},
      {ImGuiCol_ScrollbarGrabActive, 255, 85, 255},
  };
  for (const Colour& c : colours) {
    EXPECT_TRUE(same(style.Colors[c.col], c.r, c.g, c.b)) << ImGui::GetStyleColorName(c.col);
  }
  EXPECT_EQ(style.ItemSpacing.x, 8.0f);
  EXPECT_EQ(style.ItemSpacing.y, 6.0f);
  EXPECT_EQ(style.FramePadding.x, 10.0f);
  EXPECT_EQ(style.FramePadding.y, 4.0f);
  EXPECT_EQ(style.FrameBorderSize, 1.0f);
  EXPECT_EQ(style.PopupBorderSize, 1.0f);
  // A scroll bar fits the 12 px between the central area and the 16 px border.
  EXPECT_LE(style.ScrollbarSize, 28.0f - 16.0f);
  for (float rounding : {style.WindowRounding, style.ChildRounding, style.FrameRounding, style.PopupRounding,
                         style.ScrollbarRounding, style.GrabRounding, style.TabRounding}) {
    EXPECT_EQ(rounding, 0.0f);
  }
}

// Fill is the same in all four states; only outline and text vary. Hovered and Active look alike,
// and Open differs from Inactive in its outline alone.
TEST(Theme, WidgetStatesTurnOutlineAndTextMagentaUnderThePointer) {
  struct Case {
    WidgetState state;
    Rgb outline;
    Rgb text;
  };
  const Case cases[] = {
      {WidgetState::Inactive, {185, 162, 74}, {85, 255, 255}},
      {WidgetState::Hovered, {255, 85, 255}, {255, 85, 255}},
      {WidgetState::Active, {255, 85, 255}, {255, 85, 255}},
      {WidgetState::Open, {243, 227, 143}, {85, 255, 255}},
  };
  for (const Case& c : cases) {
    const WidgetVisuals v = widget_visuals(c.state);
    // The outer parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(v.fill, (Rgb{16, 16, 0}));
    EXPECT_EQ(v.outline, c.outline);
    EXPECT_EQ(v.text, c.text);
  }
}

// Gives the name stored with the font's configuration, or an empty string when there is none.
// Callers test it with rfind(prefix, 0) == 0, which means "starts with", so whatever follows the
// face name is ignored.
std::string face_name(const ImFont* f) { return f->ConfigData ? f->ConfigData->Name : ""; }

TEST(Fonts, EveryStyleAndSizeIsBakedInItsFace) {
  test::HeadlessImGui imgui;
  for (const BakedFont& baked : BAKED_FONTS) {
    const ImFont* f = font(baked.face, baked.size);
    ASSERT_NE(f, nullptr);
    // Pixels equal points here because the context is made at density 1.
    EXPECT_EQ(f->FontSize, baked.size);
    EXPECT_EQ(face_name(f).rfind(baked.face == Face::Monospace ? "Hack" : "Ubuntu Light", 0), 0u) << face_name(f);
  }
  struct Style {
    TextStyle style;
    const char* face;
    float size;
  };
  const Style styles[] = {{TextStyle::Small, "Ubuntu Light", 9},
                          {TextStyle::Body, "Ubuntu Light", 13},
                          {TextStyle::Button, "Ubuntu Light", 13},
                          {TextStyle::Heading, "Ubuntu Light", 18},
                          {TextStyle::Monospace, "Hack", 13}};
  for (const Style& s : styles) {
    const ImFont* f = font(s.style);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->FontSize, s.size);
    EXPECT_EQ(face_name(f).rfind(s.face, 0), 0u);
  }
  // Text drawn without PushFont therefore comes out in the body style.
  EXPECT_EQ(ImGui::GetIO().FontDefault, font(TextStyle::Body));
  // A size nobody baked gives the nearest one of the same face.
  EXPECT_EQ(font(Face::Monospace, 24.0f), font(Face::Monospace, 25.0f));
}

// Both contexts are alive at once, and creating the second makes it current, so the later calls
// read its fonts. The text size from the first is kept in at_one for comparison.
TEST(Fonts, DoubleDensityRasterisesTwiceAsLargeButLaysOutInPoints) {
  test::HeadlessImGui normal(1.0f);
  // CalcTextSize measures with the font NewFrame makes current; nothing is drawn, so no window is
  // needed.
  ImGui::NewFrame();
  const ImVec2 at_one = ImGui::CalcTextSize("Your game files are in. Press Play!");
  ImGui::EndFrame();

  test::HeadlessImGui retina(2.0f);
  const ImFont* body = font(TextStyle::Body);
  // 13 points at density 2 are 26 pixels; the font's scale brings that back to 13 when text is
  // laid out.
  EXPECT_EQ(body->FontSize, 26.0f);
  ImGui::NewFrame();
  EXPECT_FLOAT_EQ(ImGui::GetFontSize(), 13.0f);
  const ImVec2 at_two = ImGui::CalcTextSize("Your game files are in. Press Play!");
  ImGui::EndFrame();
  // Glyph measures need not scale exactly between the two pixel sizes, hence the tolerance.
  EXPECT_NEAR(at_two.x, at_one.x, 1.0f);
  EXPECT_NEAR(at_two.y, at_one.y, 0.5f);
}

}  // namespace
}  // namespace qor

namespace qor {
namespace {

// Paths that are not valid text show U+FFFD; neither face has it, so the atlas carries a drawn
// one: the body and caption fonts draw it, with ink in its box, for U+FFFD and for any other
// character they lack, and measure those as wide as the mark.
TEST(Fonts, TheReplacementCharacterHasAGlyphOfItsOwn) {
  ImGuiContext* context = ImGui::CreateContext();
  load_fonts(1.0f);
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  // Builds the atlas and gives one byte of coverage per pixel, which the ink count below indexes
  // as y * width + x.
  ImGui::GetIO().Fonts->GetTexDataAsAlpha8(&pixels, &width, &height);
  for (ImFont* f : {font(Face::Proportional, 13), font(Face::Proportional, 9), font(Face::Monospace, 13)}) {
    ASSERT_NE(f, nullptr);
    const ImFontGlyph* glyph = f->FindGlyph(0xFFFD);
    ASSERT_NE(glyph, nullptr);
    // FindGlyph returns the fallback for a character the font lacks, so a non-null result alone
    // proves little. Differing from '?' shows that the mark is not just a question mark standing
    // in.
    EXPECT_NE(glyph, f->FindGlyph('?'));
    // The same pointer means that the mark itself is the fallback glyph.
    EXPECT_EQ(f->FindGlyph(0x4E00), glyph);  // a CJK ideograph neither face has
    EXPECT_EQ(f->GetCharAdvance(0xFFFD), glyph->AdvanceX);
    // Advances are looked up in a table of their own, so a gap there has to be checked apart from
    // the glyph lookup.
    EXPECT_EQ(f->GetCharAdvance(0x0080), glyph->AdvanceX);  // a gap inside the tables
    int ink = 0;
    // U and V are fractions of the atlas; multiplied by its size they give the glyph's pixel box.
    for (int y = static_cast<int>(glyph->V0 * height); y < static_cast<int>(glyph->V1 * height); ++y) {
      for (int x = static_cast<int>(glyph->U0 * width); x < static_cast<int>(glyph->U1 * width); ++x) {
        ink += pixels[y * width + x] != 0;
      }
    }
    EXPECT_GT(ink, 10);
    // An advance wider than the box leaves space between marks in a row.
    EXPECT_GT(glyph->AdvanceX, glyph->X1 - glyph->X0);
  }
  ImGui::DestroyContext(context);
}

}  // namespace
}  // namespace qor
