#include "main/widgets.hpp"

#include "look/colors.hpp"
#include "look/theme.hpp"

#include <imgui_internal.h>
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

// Dear ImGui keeps one outline and one text colour for every state of a widget, so the state's
// colours are pushed before the widget is drawn. The state comes from the previous frame, which
// is the frame the pointer moved in; a pressed widget is the active one.
class WidgetColors {
 public:
  WidgetColors(ImGuiID id, bool open) {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    WidgetState state = open                                ? WidgetState::Open
                        : g.ActiveId == id                  ? WidgetState::Active
                        : g.HoveredIdPreviousFrame == id    ? WidgetState::Hovered
                                                            : WidgetState::Inactive;
    WidgetVisuals visuals = widget_visuals(state);
    ImGui::PushStyleColor(ImGuiCol_Border, to_vec4(visuals.outline));
    ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(visuals.text));
    ImGui::PushStyleColor(ImGuiCol_CheckMark, to_vec4(visuals.text));
  }
  ~WidgetColors() { ImGui::PopStyleColor(3); }
  WidgetColors(const WidgetColors&) = delete;
  WidgetColors& operator=(const WidgetColors&) = delete;
};

}  // namespace

bool button(Frame& frame, const char* label, const ButtonStyle& style) {
  if (!style.enabled) ImGui::BeginDisabled();
  bool clicked = false;
  {
    WidgetColors colors(ImGui::GetID(label), false);
    int special = 0;
    if (style.text_color != nullptr) {
      ImGui::PushStyleColor(ImGuiCol_Text, *style.text_color);
      ++special;
    }
    if (style.outline_color != nullptr) {
      ImGui::PushStyleColor(ImGuiCol_Border, *style.outline_color);
      ++special;
    }
    clicked = ImGui::Button(label, style.size);
    ImGui::PopStyleColor(special);
  }
  if (!style.enabled) ImGui::EndDisabled();
  hover_text(style.hover);
  record(frame, label, style.enabled);
  return clicked && style.enabled;
}

bool checkbox(Frame& frame, const char* label, bool* value) {
  bool changed = false;
  {
    WidgetColors colors(ImGui::GetID(label), false);
    changed = ImGui::Checkbox(label, value);
  }
  record(frame, label, true);
  return changed;
}

bool combo(Frame& frame, const char* id, float width, const char* const* labels, int count, int* selected) {
  bool changed = false;
  ImGui::SetNextItemWidth(width);
  ImGuiID combo_id = ImGui::GetID(id);
  // Once open, the last item is the list's window: note the closed face's rectangle first.
  ImVec2 face_min = ImGui::GetCursorScreenPos();
  ImVec2 face_max(face_min.x + width, face_min.y + ImGui::GetFrameHeight());
  bool open = false;
  {
    WidgetColors colors(combo_id, ImGui::IsPopupOpen(combo_id, ImGuiPopupFlags_None));
    open = ImGui::BeginCombo(id, labels[*selected]);
  }
  if (frame.recorder != nullptr) frame.recorder->note(id, face_min, face_max, true);
  if (open) {
    ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(widget_visuals(WidgetState::Inactive).text));
    for (int i = 0; i < count; ++i) {
      bool is_current = i == *selected;
      if (ImGui::Selectable(labels[i], is_current) && !is_current) {
        *selected = i;
        changed = true;
      }
      if (is_current) ImGui::SetItemDefaultFocus();
      record(frame, labels[i], true);
    }
    ImGui::PopStyleColor();
    ImGui::EndCombo();
  }
  return changed;
}

bool collapsing_section(Frame& frame, const char* label, bool open_at_first, ImFont* heading_font,
                        const ImU32* heading_color) {
  if (heading_font != nullptr) ImGui::PushFont(heading_font);
  bool open = false;
  {
    WidgetColors colors(ImGui::GetID(label), false);
    if (heading_color != nullptr) ImGui::PushStyleColor(ImGuiCol_Text, *heading_color);
    // A section heading is a line of text with its marker, not a filled bar.
    for (ImGuiCol col : {ImGuiCol_Header, ImGuiCol_HeaderHovered, ImGuiCol_HeaderActive}) {
      ImGui::PushStyleColor(col, ImVec4(0, 0, 0, 0));
    }
    open = ImGui::CollapsingHeader(label, open_at_first ? ImGuiTreeNodeFlags_DefaultOpen : 0);
    ImGui::PopStyleColor(3);
    if (heading_color != nullptr) ImGui::PopStyleColor();
  }
  if (heading_font != nullptr) ImGui::PopFont();
  record(frame, label, true, open);
  return open;
}

bool text_field(Frame& frame, const char* id, std::string* text, bool* edited) {
  ImGui::PushStyleColor(ImGuiCol_FrameBg, to_vec4(FIELD_FILL));
  {
    WidgetColors colors(ImGui::GetID(id), false);
    ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(TEXT_YELLOW));
    *edited = ImGui::InputText(id, text);
    ImGui::PopStyleColor();
  }
  ImGui::PopStyleColor();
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
