/*
 * Gives tests a Dear ImGui context that runs frames with no window or renderer. The constructor
 * prepares the theme and font atlas, and each begin_frame needs its end_frame, which closes the
 * window that begin_frame opened. Vertices can then go through rects_from, which reports bad
 * shapes through gtest, so read them before the next frame resets the draw list.
 */
#include "headless.hpp"

#include "look/fonts.hpp"
#include "look/theme.hpp"

#include <gtest/gtest.h>

namespace qor::test {

HeadlessImGui::HeadlessImGui(float content_scale, ImVec2 display) : context_(ImGui::CreateContext()) {
  // CreateContext leaves an already current context in place, so a second instance has to be
  // selected here.
  ImGui::SetCurrentContext(context_);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = display;
  io.DeltaTime = 1.0f / 60.0f;
  apply_theme();
  load_fonts(content_scale);
  unsigned char* pixels = nullptr;
  int width = 0;
  int height = 0;
  // This call builds the atlas, which NewFrame requires when no renderer does it.
  io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1)));
}

HeadlessImGui::~HeadlessImGui() { ImGui::DestroyContext(context_); }

void HeadlessImGui::begin_frame() {
  ImGui::SetCurrentContext(context_);
  ImGui::NewFrame();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::Begin("look", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings);
  // Begin has already taken the padding, so it can be popped at once.
  ImGui::PopStyleVar();
}

void HeadlessImGui::end_frame() {
  ImGui::End();
  ImGui::Render();
}

std::vector<DrawnRect> rects_from(const ImDrawList& list, int first_vertex) {
  std::vector<DrawnRect> rects;
  EXPECT_EQ((list.VtxBuffer.Size - first_vertex) % 4, 0) << "not made of rectangles only";
  for (int i = first_vertex; i + 3 < list.VtxBuffer.Size; i += 4) {
    const ImDrawVert* v = &list.VtxBuffer[i];
    EXPECT_TRUE(v[1].pos.x == v[2].pos.x && v[1].pos.y == v[0].pos.y && v[3].pos.x == v[0].pos.x &&
                v[3].pos.y == v[2].pos.y)
        << "vertices " << i << ".." << i + 3 << " are not an upright rectangle";
    EXPECT_TRUE(v[0].col == v[1].col && v[1].col == v[2].col && v[2].col == v[3].col);
    rects.push_back({v[0].pos, v[2].pos, v[0].col});
  }
  return rects;
}

}  // namespace qor::test
