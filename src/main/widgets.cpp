#include "main/widgets.hpp"

#include "look/colors.hpp"
#include "look/theme.hpp"

#include <imgui_internal.h>

namespace qor::ui {

namespace {

bool shows_focus(ImGuiID id) {
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  return id != 0 && g.NavId == id && !g.NavDisableHighlight;
}

// Notes the last item for tests under the label it shows.
void record(Screen& screen, std::string_view label, bool enabled, bool open = false) {
  WidgetRecorder* recorder = screen.frame().recorder;
  if (recorder == nullptr) return;
  recorder->note({std::string(label.substr(0, label.find("###"))), ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                  enabled, open, shows_focus(ImGui::GetItemID())});
}

void record_text(Screen& screen, std::string_view text) {
  WidgetRecorder* recorder = screen.frame().recorder;
  if (recorder == nullptr) return;
  recorder->note_text(
      {std::string(text), ImGui::GetColorU32(ImGuiCol_Text), ImGui::GetItemRectMin(), ImGui::GetItemRectMax()});
}

// A hover text that shows even over a disabled widget.
void hover_text(const char* text) {
  if (text != nullptr && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", text);
}

// Dear ImGui keeps one outline and one text colour for every state of a widget, so the state's
// colours are pushed before the widget is drawn. The state comes from the previous frame, which
// is the frame the pointer moved in; a pressed widget is the active one. A disabled widget keeps
// its resting look under the pointer: the magenta outline would invite a click it ignores.
class WidgetColors {
 public:
  WidgetColors(ImGuiID id, bool open, bool enabled = true) {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    WidgetState state = !enabled                         ? WidgetState::Inactive
                        : open                           ? WidgetState::Open
                        : g.ActiveId == id               ? WidgetState::Active
                        : g.HoveredIdPreviousFrame == id ? WidgetState::Hovered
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

bool button(Screen& screen, const char* label, const ButtonStyle& style) {
  if (!style.enabled) ImGui::BeginDisabled();
  bool clicked = false;
  {
    WidgetColors colors(ImGui::GetID(label), false, style.enabled);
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
  screen.keyboard().add_control(style.enabled);
  hover_text(style.hover);
  record(screen, label, style.enabled);
  return clicked && style.enabled;
}

bool checkbox(Screen& screen, const char* label, bool* value) {
  bool changed = false;
  {
    WidgetColors colors(ImGui::GetID(label), false);
    changed = ImGui::Checkbox(label, value);
  }
  screen.keyboard().add_control(true);
  record(screen, label, true);
  return changed;
}

bool combo(Screen& screen, const char* id, float width, const char* const* labels, int count, int* selected) {
  bool changed = false;
  ImGui::SetNextItemWidth(width);
  ImGuiID combo_id = ImGui::GetID(id);
  // Dear ImGui keys the open list under an id of its own, derived from the combo box's.
  ImGuiID list_id = ImHashStr("##ComboPopup", 0, combo_id);
  // Once open, the last item is the list's window: note the closed face's rectangle first.
  ImVec2 face_min = ImGui::GetCursorScreenPos();
  ImVec2 face_max(face_min.x + width, face_min.y + ImGui::GetFrameHeight());
  bool open = false;
  {
    WidgetColors colors(combo_id, ImGui::IsPopupOpen(list_id, ImGuiPopupFlags_None));
    open = ImGui::BeginCombo(id, labels[*selected]);
  }
  // While the list is open it is the current window and the face takes no part in the walk.
  if (!open) screen.keyboard().add_control(true);
  if (WidgetRecorder* recorder = screen.frame().recorder) {
    recorder->note({id, face_min, face_max, true, open, shows_focus(combo_id)});
  }
  if (open) {
    ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(widget_visuals(WidgetState::Inactive).text));
    for (int i = 0; i < count; ++i) {
      bool is_current = i == *selected;
      if (ImGui::Selectable(labels[i], is_current) && !is_current) {
        *selected = i;
        changed = true;
      }
      if (is_current) ImGui::SetItemDefaultFocus();
      record(screen, labels[i], true);
    }
    ImGui::PopStyleColor();
    ImGui::EndCombo();
  }
  return changed;
}

bool collapsing_section(Screen& screen, const char* label, bool open_at_first, ImFont* heading_font,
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
  // Dear ImGui marks a focused heading with a 1 px line, which its gold frame hides; the heading
  // takes the same frame as every other control.
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  if (shows_focus(g.LastItemData.ID)) ImGui::RenderNavHighlight(g.LastItemData.Rect, g.LastItemData.ID);
  screen.keyboard().add_control(true);
  record(screen, label, true, open);
  return open;
}

namespace {

// A field's text lives in a std::string that grows as the player types. Dear ImGui's own
// std::string overload is compiled into its library against one standard library, so the
// launcher resizes the string itself and links the same against libc++ and libstdc++.
struct FieldText {
  std::string* text;
  bool (*refuses)(char32_t);
};

int field_callback(ImGuiInputTextCallbackData* data) {
  auto& field = *static_cast<FieldText*>(data->UserData);
  // The toolkit asks about every character on its way in, from the keyboard and the clipboard.
  if (data->EventFlag == ImGuiInputTextFlags_CallbackCharFilter) {
    return field.refuses != nullptr && field.refuses(static_cast<char32_t>(data->EventChar)) ? 1 : 0;
  }
  if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
    field.text->resize(static_cast<std::size_t>(data->BufTextLen));
    data->Buf = field.text->data();
  }
  return 0;
}

}  // namespace

bool text_field(Screen& screen, const char* id, std::string* text, bool* edited, bool (*refuses)(char32_t)) {
  ImGui::PushStyleColor(ImGuiCol_FrameBg, to_vec4(FIELD_FILL));
  {
    WidgetColors colors(ImGui::GetID(id), false);
    ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(TEXT_YELLOW));
    FieldText field{text, refuses};
    ImGuiInputTextFlags flags = ImGuiInputTextFlags_CallbackResize;
    if (refuses != nullptr) flags |= ImGuiInputTextFlags_CallbackCharFilter;
    *edited = ImGui::InputText(id, text->data(), text->capacity() + 1, flags, field_callback, &field);
    ImGui::PopStyleColor();
  }
  ImGui::PopStyleColor();
  screen.keyboard().add_control(true, true);
  record(screen, id, true);
  return ImGui::IsItemDeactivated();
}

void text(Screen& screen, std::string_view words, ImU32 color, ImFont* font) {
  if (font != nullptr) ImGui::PushFont(font);
  ImGui::PushStyleColor(ImGuiCol_Text, color);
  ImGui::TextUnformatted(words.data(), words.data() + words.size());
  record_text(screen, words);
  ImGui::PopStyleColor();
  if (font != nullptr) ImGui::PopFont();
}

void wrapped_text(Screen& screen, std::string_view words, ImU32 color) {
  ImGui::PushStyleColor(ImGuiCol_Text, color);
  wrapped_text(screen, words);
  ImGui::PopStyleColor();
}

void wrapped_text(Screen& screen, std::string_view words) {
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(words.data(), words.data() + words.size());
  ImGui::PopTextWrapPos();
  record_text(screen, words);
}

void caption(Screen& screen, std::string_view words, ImU32 color) {
  ImGui::AlignTextToFramePadding();
  text(screen, words, color);
  ImGui::SameLine();
}

void begin_scroll_area(const char* id, ImVec2 size) {
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  const ImGuiID area_id = ImGui::GetID(id);
  // Dear ImGui shows the bar when last frame's content was taller than the area; the same test
  // here widens the area by the bar in that frame, never a frame late.
  bool overflows = false;
  for (const ImGuiWindow* window : g.Windows) {
    if (window->ChildId == area_id && (window->Flags & ImGuiWindowFlags_ChildWindow) != 0) {
      overflows = window->ContentSize.y > size.y;
    }
  }
  if (overflows) size.x += g.Style.ScrollbarSize;
  ImGui::BeginChild(area_id, size, false, ImGuiWindowFlags_None);
}

void end_scroll_area() { ImGui::EndChild(); }

void space(float n) { ImGui::SetCursorPosY(ImGui::GetCursorPosY() + n); }

}  // namespace qor::ui
