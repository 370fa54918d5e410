// The launcher's colours: the bright EGA look of the game's own menus. All colours are opaque.
#pragma once
#include <imgui.h>

#include <array>
#include <cstdint>

namespace qor {

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  friend constexpr bool operator==(Rgb, Rgb) = default;
};

// The colour as Dear ImGui packs it for draw lists, alpha 255.
constexpr ImU32 to_u32(Rgb c) { return IM_COL32(c.r, c.g, c.b, 255); }
// The colour as Dear ImGui's style and widgets take it, alpha 1.
inline ImVec4 to_vec4(Rgb c) { return ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1.0f); }

inline constexpr Rgb BLACK{0, 0, 0};
inline constexpr Rgb GOLD{185, 162, 74};
inline constexpr Rgb PALE_GOLD{243, 227, 143};
inline constexpr Rgb CREAM{255, 246, 192};
inline constexpr Rgb GEM_DARK{0, 96, 0};
inline constexpr Rgb GEM_MID{0, 170, 0};
inline constexpr Rgb GEM_LIGHT{125, 255, 125};
inline constexpr Rgb WHITE{255, 255, 255};
inline constexpr Rgb TEXT_YELLOW{255, 255, 133};
inline constexpr Rgb BRIGHT_GREEN{85, 255, 85};
inline constexpr Rgb BRIGHT_CYAN{85, 255, 255};
inline constexpr Rgb BRIGHT_MAGENTA{255, 85, 255};
inline constexpr Rgb BRIGHT_RED{255, 85, 85};
inline constexpr Rgb EGA_BLUE{0, 0, 170};
inline constexpr Rgb DIM_OLIVE{138, 138, 90};
inline constexpr Rgb TITLE_BLUE{128, 128, 255};
inline constexpr Rgb WIDGET_FILL{16, 16, 0};
inline constexpr Rgb WINDOW_FILL{8, 8, 0};
inline constexpr Rgb FAINT_FILL{20, 20, 8};
inline constexpr Rgb FIELD_FILL{10, 10, 10};
inline constexpr Rgb BANNER_FACE{232, 232, 244};
inline constexpr Rgb BANNER_EDGE{200, 200, 224};
inline constexpr Rgb BANNER_SHADOW_NEAR{0, 160, 160};
inline constexpr Rgb BANNER_SHADOW_FAR{160, 0, 0};

// The 16-colour EGA palette in its usual order; the pictures are drawn in these indices.
inline constexpr std::array<Rgb, 16> EGA_PALETTE{{
    {0, 0, 0},        // 0 black
    {0, 0, 170},      // 1 blue
    {0, 170, 0},      // 2 green
    {0, 170, 170},    // 3 cyan
    {170, 0, 0},      // 4 red
    {170, 0, 170},    // 5 magenta
    {170, 85, 0},     // 6 brown
    {170, 170, 170},  // 7 light grey
    {85, 85, 85},     // 8 dark grey
    {85, 85, 255},    // 9 bright blue
    {85, 255, 85},    // 10 bright green
    {85, 255, 255},   // 11 bright cyan
    {255, 85, 85},    // 12 bright red
    {255, 85, 255},   // 13 bright magenta
    {255, 255, 85},   // 14 yellow
    {255, 255, 255},  // 15 white
}};

}  // namespace qor
