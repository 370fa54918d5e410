// A Dear ImGui context without a window or renderer: the font atlas is built, frames are begun and
// rendered, and the draw lists they leave can be read back.
#pragma once
#include <imgui.h>

#include <vector>

namespace qor::test {

class HeadlessImGui {
 public:
  explicit HeadlessImGui(float content_scale = 1.0f, ImVec2 display = ImVec2(640, 540));
  ~HeadlessImGui();
  HeadlessImGui(const HeadlessImGui&) = delete;
  HeadlessImGui& operator=(const HeadlessImGui&) = delete;

  // Starts a frame with one borderless window covering the display, padding 0, so what is
  // drawn lands at known places.
  void begin_frame();
  void end_frame();

 private:
  ImGuiContext* context_;
};

// A filled rectangle as a draw list holds it: four vertices, one colour.
struct DrawnRect {
  ImVec2 min;
  ImVec2 max;
  ImU32 color;
};

// Reads vertices [first, end) of a draw list as rectangles (each AddRectFilled without rounding
// makes four vertices: min, (max.x, min.y), max, (min.x, max.y)).
std::vector<DrawnRect> rects_from(const ImDrawList& list, int first_vertex);

}  // namespace qor::test
