#include "look/border.hpp"

namespace qor {

namespace {

void fill(ImDrawList* draw_list, float x0, float y0, float x1, float y1, Rgb color) {
  draw_list->AddRectFilled(ImVec2(x0, y0), ImVec2(x1, y1), to_u32(color), 0.0f);
}

void draw_gem(ImDrawList* draw_list, float x, float y) {
  // The highlight covers 0.45 of the gem, from its face's corner.
  constexpr float highlight = 0.45f * BORDER_WIDTH;
  fill(draw_list, x, y, x + 16, y + 16, GEM_DARK);
  fill(draw_list, x + 2, y + 2, x + 14, y + 14, GEM_MID);
  fill(draw_list, x + 3, y + 3, x + 3 + highlight, y + 3 + highlight, GEM_LIGHT);
  fill(draw_list, x + 3, y + 3, x + 6, y + 6, WHITE);
}

}  // namespace

void draw_window_border(ImDrawList* draw_list, ImVec2 min, ImVec2 max) {
  fill(draw_list, min.x, min.y, max.x, max.y, BLACK);
  for (const BorderBand& band : BORDER_BANDS) {
    fill(draw_list, min.x, min.y + band.from, max.x, min.y + band.to, band.color);
  }
  const float bottom = max.y - BORDER_WIDTH;
  for (const BorderBand& band : BORDER_BANDS) {
    fill(draw_list, min.x, bottom + band.from, max.x, bottom + band.to, band.color);
  }
  for (const BorderBand& band : BORDER_BANDS) {
    fill(draw_list, min.x + band.from, min.y, min.x + band.to, max.y, band.color);
  }
  const float right = max.x - BORDER_WIDTH;
  for (const BorderBand& band : BORDER_BANDS) {
    fill(draw_list, right + band.from, min.y, right + band.to, max.y, band.color);
  }
  draw_gem(draw_list, min.x, min.y);
  draw_gem(draw_list, right, min.y);
  draw_gem(draw_list, min.x, bottom);
  draw_gem(draw_list, right, bottom);
}

}  // namespace qor
