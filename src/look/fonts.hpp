// The two faces, embedded in the program, and the text styles drawn with them.
#pragma once
#include <imgui.h>

#include <array>

namespace qor {

enum class Face { Proportional, Monospace };  // Ubuntu Light, Hack

enum class TextStyle { Small, Body, Button, Heading, Monospace };

struct TextStyleFont {
  TextStyle style;
  Face face;
  float size;  // points
};

inline constexpr std::array<TextStyleFont, 5> TEXT_STYLES{{
    {TextStyle::Small, Face::Proportional, 9.0f},
    {TextStyle::Body, Face::Proportional, 13.0f},
    {TextStyle::Button, Face::Proportional, 13.0f},
    {TextStyle::Heading, Face::Proportional, 18.0f},
    {TextStyle::Monospace, Face::Monospace, 13.0f},
}};

struct BakedFont {
  Face face;
  float size;  // points
};

// Every face and size the screens draw text in: the text styles, the help headings (proportional
// 15), the spaced title (monospace 15), the banner (monospace 22 and 25) and PLAY (monospace 26).
// Proportional 13 comes first: it is the context's default font.
inline constexpr std::array<BakedFont, 9> BAKED_FONTS{{
    {Face::Proportional, 13.0f},
    {Face::Proportional, 9.0f},
    {Face::Proportional, 15.0f},
    {Face::Proportional, 18.0f},
    {Face::Monospace, 13.0f},
    {Face::Monospace, 15.0f},
    {Face::Monospace, 22.0f},
    {Face::Monospace, 25.0f},
    {Face::Monospace, 26.0f},
}};

// Fills `atlas` with BAKED_FONTS (replacing what it held) and builds it. Glyphs are rasterised at
// size x content_scale so text is crisp on a high-density display, while every size stays in
// points: the fonts are scaled back by 1 / content_scale, so the context's coordinates must be
// points (DisplaySize in points, DisplayFramebufferScale = content_scale) and io.FontGlobalScale
// stays 1. Needs no Dear ImGui context: it may run on another thread before the context exists,
// as long as no context is made or used meanwhile.
void build_fonts(ImFontAtlas& atlas, float content_scale);

// build_fonts into the current context's atlas. The renderer must rebuild its font texture
// afterwards.
void load_fonts(float content_scale = 1.0f);

// The content scale the current context's atlas was built for by build_fonts; 0 when it holds no
// fonts yet.
float built_font_scale();

// A font of the current atlas by face and size in points. A size that was not baked gives the
// face's nearest baked size; nullptr only before load_fonts.
ImFont* font(Face face, float size);
ImFont* font(TextStyle style);

}  // namespace qor
