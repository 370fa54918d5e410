#include "main/keyboard.hpp"

#include <imgui_internal.h>

namespace qor {

namespace {

bool key_pressed(ImGuiKey key, bool repeat) {
  const ImGuiIO& io = ImGui::GetIO();
  int index = io.KeyMap[key];
  return index >= 0 && index < IM_ARRAYSIZE(io.KeysDown) && ImGui::IsKeyPressed(index, repeat);
}

}  // namespace

void map_keyboard_navigation() {
  ImGuiIO& io = ImGui::GetIO();
  // A text field keeps Enter for itself.
  if (io.WantTextInput) return;
  // Dear ImGui presses the focused control with Space only; Enter does the same here.
  int enter = io.KeyMap[ImGuiKey_Enter];
  int keypad_enter = io.KeyMap[ImGuiKey_KeyPadEnter];
  auto down = [&](int index) { return index >= 0 && index < IM_ARRAYSIZE(io.KeysDown) && io.KeysDown[index]; };
  if (down(enter) || down(keypad_enter)) io.NavInputs[ImGuiNavInput_Activate] = 1.0f;
}

void KeyboardFocus::begin_frame() {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  const ImGuiIO& io = g.IO;
  stops_.clear();
  tab_ = key_pressed(ImGuiKey_Tab, true) && !io.KeyCtrl && !io.KeyAlt && !io.KeySuper;
  backwards_ = io.KeyShift;
  // Dear ImGui's own Tab looks for the next text field (the first one when none is being edited)
  // and would put the focus there in the next frame, over the launcher's choice.
  if (tab_ && (g.NavMoveFlags & ImGuiNavMoveFlags_Tabbing) != 0) ImGui::NavMoveRequestCancel();
  // Tab ends the editing of a text field before the field is drawn, so that it sees itself lose
  // the focus in this frame and saves what was typed, as after a click elsewhere.
  leaving_ = 0;
  if (tab_ && g.ActiveId != 0) {
    leaving_ = g.ActiveId;
    ImGui::ClearActiveID();
  }
}

void KeyboardFocus::add_control(bool enabled, bool text_field) {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  ImGuiWindow* window = g.CurrentWindow;
  // The entries of an open list are walked with the arrows.
  if ((window->Flags & ImGuiWindowFlags_Popup) != 0) return;
  Stop stop;
  stop.id = g.LastItemData.ID;
  stop.window = window;
  stop.focus_scope = window->DC.NavFocusScopeIdCurrent;
  stop.min = g.LastItemData.Rect.Min;
  stop.max = g.LastItemData.Rect.Max;
  stop.text_field = text_field;
  stop.enabled = enabled;
  stops_.push_back(stop);
}

void KeyboardFocus::finish_frame() {
  if (!tab_) return;
  // An open list keeps the keys: arrows choose, Space or Enter take, Escape closes.
  if (ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId)) return;

  ImGuiContext& g = *ImGui::GetCurrentContext();
  auto index_of = [&](ImGuiID id) -> int {
    for (std::size_t i = 0; i < stops_.size(); ++i) {
      if (stops_[i].id == id) return static_cast<int>(i);
    }
    return -1;
  };
  // From the field being edited, else from the control that shows the focus (which may have
  // been disabled since: the walk goes on from its place); with neither, the walk starts at the
  // first control (Shift+Tab: the last). Disabled controls are passed over.
  int current = leaving_ != 0 ? index_of(leaving_) : -1;
  if (current < 0 && !g.NavDisableHighlight && g.NavId != 0) current = index_of(g.NavId);
  const int count = static_cast<int>(stops_.size());
  const int step = backwards_ ? count - 1 : 1;
  int next = current < 0 ? (backwards_ ? 0 : count - 1) : current;
  for (int tries = 0; tries < count; ++tries) {
    next = (next + step) % count;
    if (stops_[next].enabled) {
      focus(stops_[next]);
      return;
    }
  }
}

void KeyboardFocus::focus(const Stop& stop) const {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  ImGuiWindow* window = stop.window;
  ImGui::FocusWindow(window);
  ImRect relative(stop.min.x - window->Pos.x, stop.min.y - window->Pos.y, stop.max.x - window->Pos.x,
                  stop.max.y - window->Pos.y);
  ImGui::SetNavID(stop.id, ImGuiNavLayer_Main, stop.focus_scope, relative);
  g.NavDisableHighlight = false;
  g.NavDisableMouseHover = true;
  ImGui::ScrollToBringRectIntoView(window, ImRect(stop.min, stop.max));
  // Tabbing into a text field starts editing it with its text selected, so typing replaces it.
  if (stop.text_field) {
    g.NavNextActivateId = stop.id;
    g.NavNextActivateFlags = ImGuiActivateFlags_PreferInput;
  }
}

bool escape_pressed_for_screen() {
  if (!key_pressed(ImGuiKey_Escape, false)) return false;
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  if (g.ActiveIdPreviousFrame != 0) return false;
  for (const ImGuiWindow* window : g.Windows) {
    if ((window->Flags & ImGuiWindowFlags_Popup) != 0 && window->WasActive) return false;
  }
  return true;
}

void give_focus_to(ImGuiID id) {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  ImGuiWindow* window = g.CurrentWindow;
  const bool shown = !g.NavDisableHighlight;
  ImGui::FocusWindow(window);
  ImGui::SetNavID(id, ImGuiNavLayer_Main, window->DC.NavFocusScopeIdCurrent, ImRect());
  g.NavDisableHighlight = !shown;
}

}  // namespace qor
