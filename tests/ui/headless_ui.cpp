#include "ui/headless_ui.hpp"

#include "look/theme.hpp"
#include "main/frame_loop.hpp"
#include "main/keyboard.hpp"

#include <imgui.h>

namespace qor::test {

HeadlessUi::HeadlessUi(float width, float height) {
  context_ = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(width, height);
  io.DeltaTime = 1.0f / 60.0f;
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  // Keys are numbered by their Dear ImGui name, so a test presses ImGuiKey_Space as KeysDown[ImGuiKey_Space].
  for (int key = 0; key < ImGuiKey_COUNT; ++key) io.KeyMap[key] = key;
  apply_theme();
  load_fonts(1.0f);
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
}

HeadlessUi::~HeadlessUi() { ImGui::DestroyContext(context_); }

void HeadlessUi::run(LauncherState& state, const std::function<void(Frame&)>& prepare) {
  ImGui::SetCurrentContext(context_);
  ImGuiIO& io = ImGui::GetIO();
  // The GLFW backend clears the navigation inputs each frame; so does this stand-in.
  for (float& input : io.NavInputs) input = 0.0f;
  map_keyboard_navigation();
  ImGui::NewFrame();
  Frame frame;
  frame.time = time;
  frame.recorder = &recorder_;
  frame.load_texture = [this](std::string_view, int, int, const unsigned char*) {
    return reinterpret_cast<TextureId>(next_texture_++);
  };
  frame.pick_game_folder = [this]() {
    ++choosers_opened;
    return folder_choice;
  };
  frame.pick_game_zip = [this]() {
    ++choosers_opened;
    return zip_choice;
  };
  recorder_.clear();
  if (prepare) prepare(frame);
  frame_update(state, frame);
  ImGui::Render();
  last_repaint_ = frame.repaint_after();
  last_close_ = frame.close_requested();
}

void HeadlessUi::settle(LauncherState& state) {
  for (int i = 0; i < 3; ++i) run(state);
}

bool HeadlessUi::click(LauncherState& state, std::string_view label) {
  // A fresh frame first: a list that has just opened is placed in its second frame.
  run(state);
  const RecordedWidget* widget = find(label);
  if (widget == nullptr) return false;
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = widget->center();
  run(state);
  io.MouseDown[0] = true;
  run(state);
  io.MouseDown[0] = false;
  run(state);
  run(state);  // the click acted while the frame was drawn; the next frame shows its outcome
  return true;
}

bool HeadlessUi::hover(LauncherState& state, std::string_view label) {
  run(state);
  const RecordedWidget* widget = find(label);
  if (widget == nullptr) return false;
  ImGui::GetIO().MousePos = widget->center();
  run(state);
  run(state);
  return true;
}

void HeadlessUi::type(LauncherState& state, std::string_view text) {
  ImGuiIO& io = ImGui::GetIO();
  for (char c : text) io.AddInputCharacter(static_cast<unsigned char>(c));
  run(state);
}

void HeadlessUi::press_key(LauncherState& state, int key, bool shift) {
  ImGuiIO& io = ImGui::GetIO();
  io.KeyShift = shift;
  io.KeysDown[key] = true;
  run(state);
  io.KeysDown[key] = false;
  io.KeyShift = false;
  run(state);
}

void HeadlessUi::click_background(LauncherState& state) {
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = ImVec2(io.DisplaySize.x - 40.0f, io.DisplaySize.y - 40.0f);
  run(state);
  io.MouseDown[0] = true;
  run(state);
  io.MouseDown[0] = false;
  run(state);
}

}  // namespace qor::test
