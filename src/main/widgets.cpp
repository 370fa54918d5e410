#include "main/widgets.hpp"

#include <imgui_stdlib.h>

namespace qor::ui {

namespace {

void record(Frame& frame, std::string_view label, bool enabled, bool open = false) {
  if (frame.recorder != nullptr) {
    frame.recorder->note(label, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), enabled, open);
  }
}

// A hover text that shows even over a disabled widget.
void hover_text(const char* text) {
  if (text != nullptr && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", text);
}

}  // namespace

bool button(Frame& frame, const char* label, const ButtonStyle& style) {
  if (!style.enabled) ImGui::BeginDisabled();
  bool text_colored = style.text_color != nullptr;
  if (text_colored) ImGui::PushStyleColor(ImGuiCol_Text, *style.text_color);
  bool clicked = ImGui::Button(label, style.size);
  if (text_colored) ImGui::PopStyleColor();
  if (!style.enabled) ImGui::EndDisabled();
  hover_text(style.hover);
  record(frame, label, style.enabled);
  return clicked && style.enabled;
}

bool checkbox(Frame& frame, const char* label, bool* value) {
  bool changed = ImGui::Checkbox(label, value);
  record(frame, label, true);
  return changed;
}

bool combo(Frame& frame, const char* id, float width, const char* const* labels, int count, int* selected) {
  bool changed = false;
  ImGui::SetNextItemWidth(width);
  bool open = ImGui::BeginCombo(id, labels[*selected]);
  record(frame, id, true);
  if (open) {
    for (int i = 0; i < count; ++i) {
      bool is_current = i == *selected;
      if (ImGui::Selectable(labels[i], is_current) && !is_current) {
        *selected = i;
        changed = true;
      }
      if (is_current) ImGui::SetItemDefaultFocus();
      record(frame, labels[i], true);
    }
    ImGui::EndCombo();
  }
  return changed;
}

bool collapsing_section(Frame& frame, const char* label, bool open_at_first, ImFont* heading_font,
                        const ImU32* heading_color) {
  if (heading_font != nullptr) ImGui::PushFont(heading_font);
  if (heading_color != nullptr) ImGui::PushStyleColor(ImGuiCol_Text, *heading_color);
  bool open = ImGui::CollapsingHeader(label, open_at_first ? ImGuiTreeNodeFlags_DefaultOpen : 0);
  if (heading_color != nullptr) ImGui::PopStyleColor();
  if (heading_font != nullptr) ImGui::PopFont();
  record(frame, label, true, open);
  return open;
}

bool text_field(Frame& frame, const char* id, std::string* text, bool* edited) {
  *edited = ImGui::InputText(id, text);
  record(frame, id, true);
  return ImGui::IsItemDeactivated();
}

void wrapped_text(std::string_view text, ImU32 color) {
  ImGui::PushStyleColor(ImGuiCol_Text, color);
  wrapped_text(text);
  ImGui::PopStyleColor();
}

void wrapped_text(std::string_view text) {
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
}

void space(float n) { ImGui::SetCursorPosY(ImGui::GetCursorPosY() + n); }

}  // namespace qor::ui
