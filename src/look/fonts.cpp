#include "look/fonts.hpp"

#include <cmath>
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
// the European scripts Ubuntu Light has. U+FFFD is asked for so invalid text shows as a mark
// where a face has one; otherwise the atlas falls back to '?'.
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

}  // namespace

void load_fonts(float content_scale) {
  if (!(content_scale > 0.0f)) content_scale = 1.0f;
  ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  atlas.Clear();
  for (const BakedFont& baked : BAKED_FONTS) {
    const bool mono = baked.face == Face::Monospace;
    // The atlas only reads the embedded bytes; they outlive it.
    void* data = const_cast<unsigned char*>(mono ? embedded::FONT_HACK : embedded::FONT_UBUNTU_LIGHT);
    const auto size = static_cast<int>(mono ? embedded::FONT_HACK_size : embedded::FONT_UBUNTU_LIGHT_size);
    ImFontConfig config;
    config.FontDataOwnedByAtlas = false;
    std::snprintf(config.Name, sizeof config.Name, "%s %g", mono ? "Hack" : "Ubuntu Light",
                   static_cast<double>(baked.size));
    ImFont* added = atlas.AddFontFromMemoryTTF(data, size, baked.size * content_scale, &config, ranges_for(baked));
    // Drawn at 1 / scale, so a size means the same number of points on every display.
    added->Scale = 1.0f / content_scale;
  }
  ImGui::GetIO().FontDefault = atlas.Fonts[0];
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
