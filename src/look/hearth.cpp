#include "look/hearth.hpp"

#include "look/colors.hpp"
#include "look/pictures.hpp"

#include <imgui.h>

#include <cmath>
#include <string>

namespace qor {

Hearth make_hearth(Frame& frame) {
  Hearth hearth;
  for (int k = 0; k < 4; ++k) {
    const auto rgba = ega_to_rgba(HEARTH_PICTURES[static_cast<std::size_t>(k)]);
    const std::string name = "hall" + std::to_string(k);
    if (frame.load_texture) {
      hearth.frames[static_cast<std::size_t>(k)] = frame.load_texture(name, HEARTH_SIZE, HEARTH_SIZE, rgba.data());
    }
  }
  hearth.start_time = frame.time;
  return hearth;
}

int hearth_frame_at(double now, double start_time) {
  // The tiny allowance keeps a time that is a whole number of steps after the start on that step,
  // whatever the subtraction of two large clock readings rounded away.
  const double steps = std::floor((now - start_time) / HEARTH_STEP + 1e-9);
  // Not-a-number and a clock set back both start the cycle again.
  if (!(steps > 0.0)) return HEARTH_FRAME_ORDER[0];
  const auto entry = static_cast<std::size_t>(std::fmod(steps, static_cast<double>(HEARTH_FRAME_ORDER.size())));
  return HEARTH_FRAME_ORDER[entry];
}

void draw_hearth(const Hearth& hearth, Frame& frame) {
  ImGui::Dummy(ImVec2(HEARTH_BOX_WIDTH, HEARTH_BOX_HEIGHT));
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max = ImGui::GetItemRectMax();
  ImDrawList* draw_list = ImGui::GetWindowDrawList();
  draw_list->AddRectFilled(min, max, to_u32(GOLD));
  draw_list->AddRectFilled(ImVec2(min.x + 1, min.y + 1), ImVec2(max.x - 1, max.y - 1), to_u32(PALE_GOLD));
  draw_list->AddRectFilled(ImVec2(min.x + 2, min.y + 2), ImVec2(max.x - 2, max.y - 2), to_u32(BLACK));

  const TextureId texture = hearth.frames[static_cast<std::size_t>(hearth_frame_at(frame.time, hearth.start_time))];
  if (texture != nullptr) {
    const ImVec2 centre((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f);
    const ImVec2 half(HEARTH_PICTURE_WIDTH * 0.5f, HEARTH_PICTURE_HEIGHT * 0.5f);
    draw_list->AddImage(texture, ImVec2(centre.x - half.x, centre.y - half.y),
                        ImVec2(centre.x + half.x, centre.y + half.y), ImVec2(0, 0), ImVec2(1, 1), to_u32(WHITE));
  }
  frame.request_repaint_after(HEARTH_REPAINT);
}

}  // namespace qor
