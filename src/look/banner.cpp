#include "look/banner.hpp"

#include "look/colors.hpp"
#include "look/fonts.hpp"

#include <imgui.h>

#include <cfloat>
#include <cmath>

namespace qor {

void draw_title_banner(float size) {
  ImFont* mono = font(Face::Monospace, size);
  if (mono == nullptr) mono = ImGui::GetFont();
  const ImVec2 text = mono->CalcTextSizeA(size, FLT_MAX, 0.0f, BANNER_TEXT);
  ImGui::Dummy(ImVec2(text.x + 4.0f, text.y + 4.0f));
  const ImVec2 p = ImGui::GetItemRectMin();
  ImDrawList* draw_list = ImGui::GetWindowDrawList();
  // Dear ImGui floors text positions to whole points, which would put the edge copy exactly over
  // the face; rounding each offset to the nearest point keeps the edge one point to the right.
  const ImVec2 base(std::round(p.x), std::round(p.y));
  const auto copy = [&](float dx, float dy, Rgb color) {
    const ImVec2 at(base.x + std::round(dx), base.y + std::round(dy));
    draw_list->AddText(mono, size, at, to_u32(color), BANNER_TEXT);
  };
  copy(4.0f, 4.0f, BANNER_SHADOW_FAR);
  copy(2.0f, 2.0f, BANNER_SHADOW_NEAR);
  copy(0.0f, 0.0f, BANNER_FACE);
  copy(0.8f, 0.0f, BANNER_EDGE);
}

}  // namespace qor
