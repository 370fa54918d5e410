#include "main/keyboard.hpp"

#include <imgui.h>

namespace qor {

void map_keyboard_navigation() {
  ImGuiIO& io = ImGui::GetIO();
  // A text field keeps Tab and Enter for itself.
  if (io.WantTextInput) return;
  auto down = [&](ImGuiKey key) {
    int index = io.KeyMap[key];
    return index >= 0 && index < IM_ARRAYSIZE(io.KeysDown) && io.KeysDown[index];
  };
  if (down(ImGuiKey_Tab)) io.NavInputs[io.KeyShift ? ImGuiNavInput_KeyUp_ : ImGuiNavInput_KeyDown_] = 1.0f;
  if (down(ImGuiKey_Enter) || down(ImGuiKey_KeyPadEnter)) io.NavInputs[ImGuiNavInput_Activate] = 1.0f;
}

}  // namespace qor
