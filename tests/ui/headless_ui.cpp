/*
 * Runs the launcher's frames in a Dear ImGui context that has fonts but nothing to draw on, and
 * plays the user by setting the input fields between frames. Each frame refills the recorder, from
 * which the next action learns where a labelled widget lies; the colour helpers read the draw data
 * the same frame left behind. An action therefore needs several frames: one to find the widget,
 * one to put the pointer there, then one for each change of a button or key.
 */
#include "ui/headless_ui.hpp"

#include "look/theme.hpp"
#include "main/frame_loop.hpp"
#include "main/keyboard.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace qor::test {

namespace {

// Every vertex of the last frame's draw data with a test on its position.
template <class Keep>
std::vector<ImU32> vertex_colours(Keep keep) {
  std::vector<ImU32> colours;
  const ImDrawData* data = ImGui::GetDrawData();
  for (int i = 0; data != nullptr && i < data->CmdListsCount; ++i) {
    for (const ImDrawVert& v : data->CmdLists[i]->VtxBuffer) {
      // Dear ImGui smooths edges with fully transparent outer vertices; they are skipped, or
      // nearly every shape would add a colour nobody sees.
      if ((v.col & IM_COL32_A_MASK) == 0 || !keep(v.pos)) continue;
      if (std::find(colours.begin(), colours.end(), v.col) == colours.end()) colours.push_back(v.col);
    }
  }
  return colours;
}

bool inside(ImVec2 p, ImVec2 min, ImVec2 max) { return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y; }

}  // namespace

std::vector<ImU32> outline_colours(ImVec2 min, ImVec2 max, ImU32 fill, float band) {
  // A vertex counts when it lies in the box grown by `band` but not in the box shrunk by it. For a
  // box from 10 to 110 and a band of 2.5, halfway down its height, x = 8 and x = 12 count and x =
  // 13 does not.
  auto colours = vertex_colours([&](ImVec2 p) {
    bool near_box = inside(p, ImVec2(min.x - band, min.y - band), ImVec2(max.x + band, max.y + band));
    bool deep_inside = inside(p, ImVec2(min.x + band, min.y + band), ImVec2(max.x - band, max.y - band));
    return near_box && !deep_inside;
  });
  std::erase(colours, fill);
  return colours;
}

std::vector<ImU32> inner_colours(ImVec2 min, ImVec2 max, ImU32 fill, float inset) {
  // A box narrower or lower than twice the inset has no inside left and gives an empty list.
  auto colours = vertex_colours(
      [&](ImVec2 p) { return inside(p, ImVec2(min.x + inset, min.y + inset), ImVec2(max.x - inset, max.y - inset)); });
  std::erase(colours, fill);
  return colours;
}

std::vector<ImU32> colours_in(ImVec2 min, ImVec2 max) {
  return vertex_colours([&](ImVec2 p) { return inside(p, min, max); });
}

HeadlessUi::HeadlessUi(float width, float height) {
  context_ = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  // No layout file is read or written, so no test sees window positions left by another.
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
  // Asking for the pixels is what builds the font atlas, which NewFrame needs; the pixels
  // themselves go unused. It comes after load_fonts so that the loaded fonts are in it.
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
  // No texture is made: each call gives the next number, starting at 1, so ids differ from each
  // other and from null.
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
  // Runs after the defaults are filled in, so a test can replace any of them, and before the frame
  // is drawn.
  if (prepare) prepare(frame);
  frame_update(state, screen_state, frame);
  ImGui::Render();
  last_repaint_ = frame.repaint_after();
}

void HeadlessUi::run_screen(const std::function<void(ui::Screen&)>& draw) {
  ImGui::SetCurrentContext(context_);
  ImGuiIO& io = ImGui::GetIO();
  for (float& input : io.NavInputs) input = 0.0f;
  map_keyboard_navigation();
  ImGui::NewFrame();
  Frame frame;
  frame.time = time;
  frame.recorder = &recorder_;
  recorder_.clear();
  ui::Screen screen(frame);
  screen.keyboard().begin_frame();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(io.DisplaySize);
  // Begin reads the padding, so it is popped right after and the widgets inside keep the theme's
  // own.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(28.0f, 28.0f));
  ImGui::Begin("widgets", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
  ImGui::PopStyleVar();
  draw(screen);
  ImGui::End();
  screen.keyboard().finish_frame();
  ImGui::Render();
}

void HeadlessUi::wheel(LauncherState& state, ImVec2 at, int steps) {
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = at;
  run(state);
  for (int i = 0; i < std::abs(steps); ++i) {
    // Dear ImGui clears the wheel at the end of a frame, so each notch is set anew; steps of -3
    // give three frames of -1.
    io.MouseWheel = steps < 0 ? -1.0f : 1.0f;
    run(state);
  }
  io.MouseWheel = 0.0f;
  run(state);
  run(state);
}

std::string HeadlessUi::focused() const {
  for (const RecordedWidget& widget : recorder_.widgets()) {
    if (widget.focused) return widget.label;
  }
  return "";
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
  // The centre is read before the next run, which clears the recorder that `widget` points into.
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
  // Each byte is sent as one character, so only plain ASCII arrives as written; a two-byte UTF-8
  // letter would arrive as two characters.
  for (char c : text) io.AddInputCharacter(static_cast<unsigned char>(c));
  run(state);
}

void HeadlessUi::press_key(LauncherState& state, int key, bool shift) {
  ImGuiIO& io = ImGui::GetIO();
  io.KeyShift = shift;
  io.KeysDown[key] = true;
  run(state);
  // The release gets its own frame, so that pressing the same key again counts as a new press.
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
