#include "look/theme.hpp"

namespace qor {

void apply_theme() {
  ImGuiStyle& style = ImGui::GetStyle();
  // The launcher is always dark: Dear ImGui follows no system appearance, so starting from its
  // dark colours is the whole of the preference.
  ImGui::StyleColorsDark(&style);
  ImVec4* colors = style.Colors;

  // Text and non-interactive strokes.
  colors[ImGuiCol_Text] = to_vec4(TEXT_YELLOW);
  colors[ImGuiCol_TextDisabled] = to_vec4(DIM_OLIVE);
  colors[ImGuiCol_Border] = to_vec4(GOLD);
  colors[ImGuiCol_BorderShadow] = ImVec4(0, 0, 0, 0);
  colors[ImGuiCol_Separator] = to_vec4(GOLD);
  colors[ImGuiCol_SeparatorHovered] = to_vec4(GOLD);
  colors[ImGuiCol_SeparatorActive] = to_vec4(GOLD);

  // Panels and pop-ups (combo lists and hover texts are pop-ups).
  colors[ImGuiCol_WindowBg] = to_vec4(BLACK);
  colors[ImGuiCol_PopupBg] = to_vec4(WINDOW_FILL);
  colors[ImGuiCol_TableRowBgAlt] = to_vec4(FAINT_FILL);

  // Scroll bars: a gold grab on a dark track, magenta under the pointer and while dragged, as
  // every other control.
  colors[ImGuiCol_ScrollbarBg] = to_vec4(FIELD_FILL);
  colors[ImGuiCol_ScrollbarGrab] = to_vec4(widget_visuals(WidgetState::Inactive).outline);
  colors[ImGuiCol_ScrollbarGrabHovered] = to_vec4(widget_visuals(WidgetState::Hovered).outline);
  colors[ImGuiCol_ScrollbarGrabActive] = to_vec4(widget_visuals(WidgetState::Active).outline);

  // Interactive widgets: one fill in every state; the state shows in outline and text, which the
  // widget helpers push from widget_visuals().
  const ImVec4 widget_fill = to_vec4(widget_visuals(WidgetState::Inactive).fill);
  for (ImGuiCol col :
       {ImGuiCol_Button, ImGuiCol_ButtonHovered, ImGuiCol_ButtonActive, ImGuiCol_FrameBg, ImGuiCol_FrameBgHovered,
        ImGuiCol_FrameBgActive, ImGuiCol_HeaderHovered, ImGuiCol_HeaderActive}) {
    colors[col] = widget_fill;
  }
  colors[ImGuiCol_CheckMark] = to_vec4(widget_visuals(WidgetState::Inactive).text);
  colors[ImGuiCol_SliderGrab] = to_vec4(widget_visuals(WidgetState::Inactive).text);
  colors[ImGuiCol_SliderGrabActive] = to_vec4(widget_visuals(WidgetState::Active).text);

  // Selection: selected list entries and selected text on blue; the keyboard focus ring is the
  // selection's outline.
  colors[ImGuiCol_Header] = to_vec4(EGA_BLUE);
  colors[ImGuiCol_TextSelectedBg] = to_vec4(EGA_BLUE);
  colors[ImGuiCol_NavHighlight] = to_vec4(TEXT_YELLOW);

  // Square corners and 1 px outlines everywhere.
  style.WindowRounding = 0.0f;
  style.ChildRounding = 0.0f;
  style.FrameRounding = 0.0f;
  style.PopupRounding = 0.0f;
  style.ScrollbarRounding = 0.0f;
  style.GrabRounding = 0.0f;
  style.TabRounding = 0.0f;
  style.WindowBorderSize = 0.0f;  // the central area has no frame; the border is painted
  style.ChildBorderSize = 1.0f;
  style.PopupBorderSize = 1.0f;
  style.FrameBorderSize = 1.0f;

  style.ItemSpacing = ImVec2(8.0f, 6.0f);
  style.FramePadding = ImVec2(10.0f, 4.0f);
  // A scroll area's bar lies in the 12 px between the central area and the border: narrower than
  // Dear ImGui's 14 px so it stays off the border's gold band.
  style.ScrollbarSize = 10.0f;
}

}  // namespace qor
