#include "look/fonts.hpp"

#include <algorithm>
#include <cmath>
#include <vector>
#include <cstdio>
#include <cstddef>

namespace qor {

namespace embedded {
extern const unsigned char FONT_HACK[];
extern const std::size_t FONT_HACK_size;
extern const unsigned char FONT_UBUNTU_LIGHT[];
extern const std::size_t FONT_UBUNTU_LIGHT_size;
}  // namespace embedded

namespace {

// Body text shows names from the player's system (folders, file names, the server), so it carries
// the European scripts Ubuntu Light has. Neither face has U+FFFD, the mark that stands for bytes
// that are not text in a path; the atlas gets a drawn one (below).
constexpr ImWchar BODY_RANGES[] = {
    0x0020, 0x024F,  // Latin, Latin-1, Latin Extended-A and -B
    0x0370, 0x03FF,  // Greek
    0x0400, 0x04FF,  // Cyrillic
    0x2000, 0x206F,  // general punctuation
    0xFFFD, 0xFFFD,  // replacement character
    0,
};
constexpr ImWchar LATIN1_RANGES[] = {0x0020, 0x00FF, 0xFFFD, 0xFFFD, 0};
// The banner, the spaced title and PLAY are fixed English words.
constexpr ImWchar ASCII_RANGES[] = {0x0020, 0x007E, 0};

const ImWchar* ranges_for(const BakedFont& baked) {
  if (baked.face == Face::Proportional && baked.size == 13.0f) return BODY_RANGES;
  if (baked.size > 18.0f) return ASCII_RANGES;
  return LATIN1_RANGES;
}

constexpr ImWchar REPLACEMENT_CHARACTER = 0xFFFD;

// The replacement character as the usual mark: a diamond with a question mark cut out of it.
// Its box, in the font's pixels: as wide as a capital letter, from cap height to the baseline.
struct ReplacementGlyph {
  ImFont* font;
  int rect;
  int width;
  int height;
};

ReplacementGlyph add_replacement_glyph(ImFontAtlas& atlas, ImFont* font, float pixel_size) {
  int width = std::max(5, static_cast<int>(std::lround(pixel_size * 0.7f)));
  int height = std::max(6, static_cast<int>(std::lround(pixel_size * 0.78f)));
  float advance = static_cast<float>(width) + std::max(1.0f, pixel_size * 0.12f);
  ImVec2 offset(std::max(1.0f, pixel_size * 0.06f), std::round(pixel_size * 0.2f));
  int rect = atlas.AddCustomRectFontGlyph(font, REPLACEMENT_CHARACTER, width, height, advance, offset);
  return {font, rect, width, height};
}

void paint_replacement_glyph(ImFontAtlas& atlas, const ReplacementGlyph& glyph, unsigned char* pixels, int stride) {
  const ImFontAtlasCustomRect* rect = atlas.GetCustomRectByIndex(glyph.rect);
  if (rect == nullptr || !rect->IsPacked()) return;
  // A 3 x 5 question mark, scaled to about a third of the diamond's height.
  static constexpr const char* MARK[5] = {"###", "..#", ".##", "...", ".#."};
  const int cell = std::max(1, glyph.height / 10);
  const int mark_x = (glyph.width - 3 * cell) / 2;
  const int mark_y = (glyph.height - 5 * cell) / 2;
  const float cx = (glyph.width - 1) / 2.0f, cy = (glyph.height - 1) / 2.0f;
  for (int y = 0; y < glyph.height; ++y) {
    for (int x = 0; x < glyph.width; ++x) {
      bool inside = std::fabs(x - cx) / (cx + 0.5f) + std::fabs(y - cy) / (cy + 0.5f) <= 1.0f;
      int mx = x - mark_x, my = y - mark_y;
      bool mark = mx >= 0 && my >= 0 && mx < 3 * cell && my < 5 * cell && MARK[my / cell][mx / cell] == '#';
      pixels[(rect->Y + y) * stride + rect->X + x] = inside && !mark ? 0xFF : 0x00;
    }
  }
}

}  // namespace

void load_fonts(float content_scale) {
  if (!(content_scale > 0.0f)) content_scale = 1.0f;
  ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  atlas.Clear();
  std::vector<ReplacementGlyph> replacement_glyphs;
  for (const BakedFont& baked : BAKED_FONTS) {
    const bool mono = baked.face == Face::Monospace;
    // The atlas only reads the embedded bytes; they outlive it.
    void* data = const_cast<unsigned char*>(mono ? embedded::FONT_HACK : embedded::FONT_UBUNTU_LIGHT);
    const auto size = static_cast<int>(mono ? embedded::FONT_HACK_size : embedded::FONT_UBUNTU_LIGHT_size);
    ImFontConfig config;
    config.FontDataOwnedByAtlas = false;
    // Twice across is enough for text placed at fractions of a pixel, and keeps the atlas a third
    // smaller than Dear ImGui's default of three.
    config.OversampleH = 2;
    std::snprintf(config.Name, sizeof config.Name, "%s %g", mono ? "Hack" : "Ubuntu Light",
                   static_cast<double>(baked.size));
    ImFont* added = atlas.AddFontFromMemoryTTF(data, size, baked.size * content_scale, &config, ranges_for(baked));
    // Drawn at 1 / scale, so a size means the same number of points on every display.
    added->Scale = 1.0f / content_scale;
    if (ranges_for(baked) != ASCII_RANGES) {
      replacement_glyphs.push_back(add_replacement_glyph(atlas, added, baked.size * content_scale));
    }
  }
  ImGui::GetIO().FontDefault = atlas.Fonts[0];
  // Building here lets the drawn glyphs go into the atlas before anything uploads it.
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  atlas.GetTexDataAsAlpha8(&pixels, &width, &height);
  for (const auto& glyph : replacement_glyphs) paint_replacement_glyph(atlas, glyph, pixels, width);
}

ImFont* font(Face face, float size) {
  const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  if (atlas.Fonts.Size < static_cast<int>(BAKED_FONTS.size())) return nullptr;
  ImFont* best = nullptr;
  float best_distance = 0.0f;
  for (std::size_t i = 0; i < BAKED_FONTS.size(); ++i) {
    if (BAKED_FONTS[i].face != face) continue;
    const float distance = std::fabs(BAKED_FONTS[i].size - size);
    if (best == nullptr || distance < best_distance) {
      best = atlas.Fonts[static_cast<int>(i)];
      best_distance = distance;
    }
  }
  return best;
}

ImFont* font(TextStyle style) {
  for (const TextStyleFont& entry : TEXT_STYLES) {
    if (entry.style == style) return font(entry.face, entry.size);
  }
  return nullptr;
}

}  // namespace qor
