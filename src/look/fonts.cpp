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
// that are not text in a path; the atlas gets a drawn one (below). It is not listed here: a font's
// lookup tables run up to its highest character, and U+FFFD would make them 64K entries each.
constexpr ImWchar BODY_RANGES[] = {
    0x0020, 0x024F,  // Latin, Latin-1, Latin Extended-A and -B
    0x0370, 0x03FF,  // Greek
    0x0400, 0x04FF,  // Cyrillic
    0x2000, 0x206F,  // general punctuation
    0,
};
constexpr ImWchar LATIN1_RANGES[] = {0x0020, 0x00FF, 0};
// The banner, the spaced title and PLAY are fixed English words.
constexpr ImWchar ASCII_RANGES[] = {0x0020, 0x007E, 0};

const ImWchar* ranges_for(const BakedFont& baked) {
  if (baked.face == Face::Proportional && baked.size == 13.0f) return BODY_RANGES;
  if (baked.size > 18.0f) return ASCII_RANGES;
  return LATIN1_RANGES;
}

// The drawn mark lives at DEL, a control character inside every range above that neither face
// draws, and is made each font's fallback: U+FFFD, and any other character the font lacks, finds
// it without the tables growing.
constexpr ImWchar REPLACEMENT_SLOT = 0x007F;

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
  int rect = atlas.AddCustomRectFontGlyph(font, REPLACEMENT_SLOT, width, height, advance, offset);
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

// Dear ImGui picks a font's fallback while building it (U+FFFD if present, else '?'); this makes the
// drawn mark the fallback, also for the advance of every character the font lacks.
void fall_back_to_replacement_glyph(ImFont* font) {
  const ImFontGlyph* mark = font->FindGlyphNoFallback(REPLACEMENT_SLOT);
  if (mark == nullptr) return;
  font->FallbackChar = REPLACEMENT_SLOT;
  font->FallbackGlyph = mark;
  font->FallbackAdvanceX = mark->AdvanceX;
  for (int c = 0; c < font->IndexLookup.Size; ++c) {
    if (font->IndexLookup[c] == static_cast<ImWchar>(-1)) font->IndexAdvanceX[c] = mark->AdvanceX;
  }
}

}  // namespace

void build_fonts(ImFontAtlas& atlas, float content_scale) {
  if (!(content_scale > 0.0f)) content_scale = 1.0f;
  atlas.Clear();
  std::vector<ReplacementGlyph> replacement_glyphs;
  for (const BakedFont& baked : BAKED_FONTS) {
    const bool mono = baked.face == Face::Monospace;
    // The atlas only reads the embedded bytes, which outlive it.
    void* data = const_cast<unsigned char*>(mono ? embedded::FONT_HACK : embedded::FONT_UBUNTU_LIGHT);
    const auto size = static_cast<int>(mono ? embedded::FONT_HACK_size : embedded::FONT_UBUNTU_LIGHT_size);
    ImFontConfig config;
    // Dear ImGui 1.86 copies the data of a font it does not own, once per size: nine copies of the
    // two files. Handing it over as owned avoids the copy; ownership is taken back at once below,
    // so the atlas never frees bytes that are not on its heap.
    config.FontDataOwnedByAtlas = true;
    // Twice across is enough for text placed at fractions of a pixel, and keeps the atlas a third
    // smaller than Dear ImGui's default of three.
    config.OversampleH = 2;
    std::snprintf(config.Name, sizeof config.Name, "%s %g", mono ? "Hack" : "Ubuntu Light",
                  static_cast<double>(baked.size));
    ImFont* added = atlas.AddFontFromMemoryTTF(data, size, baked.size * content_scale, &config, ranges_for(baked));
    atlas.ConfigData.back().FontDataOwnedByAtlas = false;
    // Drawn at 1 / scale, so a size means the same number of points on every display.
    added->Scale = 1.0f / content_scale;
    if (ranges_for(baked) != ASCII_RANGES) {
      replacement_glyphs.push_back(add_replacement_glyph(atlas, added, baked.size * content_scale));
    }
  }
  // Building here lets the drawn glyphs go into the atlas before anything uploads it.
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  atlas.GetTexDataAsAlpha8(&pixels, &width, &height);
  for (const auto& glyph : replacement_glyphs) {
    paint_replacement_glyph(atlas, glyph, pixels, width);
    fall_back_to_replacement_glyph(glyph.font);
  }
}

void load_fonts(float content_scale) {
  build_fonts(*ImGui::GetIO().Fonts, content_scale);
  ImGui::GetIO().FontDefault = ImGui::GetIO().Fonts->Fonts[0];
}

float built_font_scale() {
  const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  if (!atlas.IsBuilt() || atlas.Fonts.Size < static_cast<int>(BAKED_FONTS.size())) return 0.0f;
  const float scale = atlas.Fonts[0]->Scale;
  return scale > 0.0f ? 1.0f / scale : 0.0f;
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
