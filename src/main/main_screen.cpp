#include "main/main_screen.hpp"

#include "core/constants.hpp"
#include "dosbox/run.hpp"
#include "game/add_copy.hpp"
#include "game/known_files.hpp"
#include "game/repair.hpp"
#include "look/banner.hpp"
#include "look/border.hpp"
#include "look/colors.hpp"
#include "look/hearth.hpp"
#include "look/theme.hpp"
#include "mac/bundle.hpp"
#include "mac/removal.hpp"
#include "mac/system_actions.hpp"
#include "main/help_pages.hpp"
#include "main/widgets.hpp"
#include "platform/text.hpp"
#include "update/self_update.hpp"

#include <fmt/format.h>

namespace qor {

namespace {

constexpr float CENTRAL_MARGIN = 28.0f;

void label(std::string_view text, ImU32 color) {
  ImGui::PushStyleColor(ImGuiCol_Text, color);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
}

void text_in(ImFont* font, std::string_view text, ImU32 color) {
  ImGui::PushFont(font);
  label(text, color);
  ImGui::PopFont();
}

// Help or Back, in a fixed rectangle at the top right that takes no room in the layout.
void draw_help_button(LauncherState& state, Frame& frame) {
  ImVec2 start = ImGui::GetCursorScreenPos();
  float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
  ImGui::SetCursorScreenPos(ImVec2(right - 64.0f, start.y));
  if (ui::button(frame, state.showing_help ? "Back" : "Help", {.size = ImVec2(64.0f, 24.0f)})) {
    state.showing_help = !state.showing_help;
  }
  ImGui::SetCursorScreenPos(start);
}

void draw_play_button(LauncherState& state, Frame& frame, bool busy) {
  const ImU32 green = to_u32(BRIGHT_GREEN);
  const ImU32 outline = to_u32(PALE_GOLD);
  ImGui::PushFont(font(Face::Monospace, 26));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(66.0f, 10.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 2.0f);
  // The pale-gold outline stays in every state, hovered and pressed included.
  bool clicked = ui::button(frame, "PLAY", {.enabled = !busy, .text_color = &green, .outline_color = &outline});
  ImGui::PopStyleVar(2);
  ImGui::PopFont();
  if (clicked) run_emulator(state, false);
}

void draw_update_line(LauncherState& state, Frame& frame) {
  const LauncherUpdate& update = *state.launcher_update;
  if (state.self_update) {
    label(self_update_running_text(update, state.self_update->progress->load()), to_u32(PALE_GOLD));
    return;
  }
  label(launcher_ready_text(update), to_u32(PALE_GOLD));
  ImGui::SameLine();
  if (can_update_in_place()) {
    const ImU32 green = to_u32(BRIGHT_GREEN);
    if (ui::button(frame, "Update now",
                   {.enabled = !state.emulator_run.active(),
                    .hover = "Downloads it, then starts it in place of this one",
                    .text_color = &green})) {
      start_self_update(state);
    }
  } else {
    if (ui::button(frame, "Download it...")) open_with_system(launcher_download_page());
    ImGui::SameLine();
    label("(in Applications it updates itself)", to_u32(DIM_OLIVE));
  }
}

void add_chosen(LauncherState& state, const std::function<std::optional<std::filesystem::path>()>& chooser) {
  if (!chooser) return;
  if (auto chosen = chooser()) add_game_copy(state, *chosen);
}

void draw_first_run_form(LauncherState& state, Frame& frame, bool busy) {
  ui::wrapped_text(
      "First, add your own copy of the game: Duskhollow version 2.22 (the files with GAME.EXE). We can't include it "
      "- you add it once and it is kept here.");
  ui::space(8);
  if (ui::button(frame, "Choose game folder...", {.enabled = !busy})) add_chosen(state, frame.pick_game_folder);
  ImGui::SameLine();
  if (ui::button(frame, "Choose .zip file...", {.enabled = !busy})) add_chosen(state, frame.pick_game_zip);
  label("...or drag the folder or .zip onto this window.", to_u32(DIM_OLIVE));
}

void draw_advanced_section(LauncherState& state, Frame& frame, bool busy) {
  if (!ui::collapsing_section(frame, "Advanced", false)) return;

  label("Server:", to_u32(BRIGHT_GREEN));
  ImGui::SameLine();
  bool edited = false;
  if (ui::text_field(frame, "##server", &state.settings.server, &edited)) (void)save_settings(state);
  ImGui::SameLine();
  if (ui::button(frame, "Default")) {
    state.settings.server = default_server();
    (void)save_settings(state);
  }

  if (ui::button(frame, "Open game folder")) open_with_system(game_folder(state.data_dir).string());
  ImGui::SameLine();
  if (ui::button(frame, "Show DOSBox log")) open_with_system((state.data_dir / "dosbox.log").string());
  ImGui::SameLine();
  if (ui::button(frame, "Add a different copy...", {.enabled = !busy})) add_chosen(state, frame.pick_game_folder);

  if (!state.confirm_remove) {
    if (ui::button(frame, "Remove from this Mac...", {.enabled = !busy})) state.confirm_remove = true;
    return;
  }
  ui::wrapped_text(fmt::format("Deletes your game files, saved account and settings, {}. Your characters stay on the server.",
                               "and moves this app to the Bin"));
  if (ui::button(frame, "Yes, remove", {.enabled = !busy})) {
    state.confirm_remove = false;
    remove_from_this_mac(state);
  }
  ImGui::SameLine();
  if (ui::button(frame, "Cancel")) state.confirm_remove = false;
}

void draw_ready_form(LauncherState& state, Frame& frame, bool busy) {
  bool changed = false;

  label("Picture:", to_u32(BRIGHT_GREEN));
  ImGui::SameLine();
  int picture = static_cast<int>(state.settings.picture);
  if (ui::combo(frame, "##picture", 300.0f, PICTURE_LABELS.data(), static_cast<int>(PICTURE_LABELS.size()), &picture)) {
    state.settings.picture = static_cast<Picture>(picture);
    changed = true;
  }
  changed |= ui::checkbox(frame, "Full screen (Option+Enter switches while playing)", &state.settings.fullscreen);
  if (changed) (void)save_settings(state);

  label("F1-F10: hold fn, or make them standard F-keys:", to_u32(DIM_OLIVE));
  ImGui::SameLine();
  if (ui::button(frame, "Keyboard Settings...")) open_keyboard_settings();

  ui::space(6);
  if (ui::button(frame, "Account and password...",
                 {.enabled = !busy, .hover = "Runs QORSETUP: account name, saved password, pictures (EGA/CGA/Tandy)"})) {
    run_emulator(state, true);
  }
  ImGui::SameLine();
  if (ui::button(frame, "Repair game files",
                 {.enabled = !busy, .hover = "Puts your game files back exactly as you added them"})) {
    repair_game_files(state);
  }
  ui::space(4);
  draw_advanced_section(state, frame, busy);
}

void draw_title_row(LauncherState& state, Frame& frame, bool busy, bool game_ready) {
  ImGui::BeginGroup();
  draw_hearth(*state.hearth, frame);
  ImGui::EndGroup();
  ImGui::SameLine(0.0f, ImGui::GetStyle().ItemSpacing.x + 12.0f);
  ImGui::BeginGroup();
  ImGui::Dummy(ImVec2(0.0f, 26.0f - ImGui::GetStyle().ItemSpacing.y));
  draw_title_banner(25.0f);
  text_in(font(Face::Monospace, 15), "V A R N H O L T", to_u32(TITLE_BLUE));
  ui::space(4);
  label("The 1991 online Skarnel game, back on line", to_u32(PALE_GOLD));
  ui::space(18);
  if (game_ready) draw_play_button(state, frame, busy);
  ImGui::EndGroup();
}

void draw_footer() {
  ImFont* small = font(Face::Proportional, 9);
  std::string text = fmt::format("Launcher {}  \xC2\xB7  {}  \xC2\xB7  runs in DOSBox Staging (GPL)", LAUNCHER_VERSION, site_host());
  float bottom = ImGui::GetWindowPos().y + ImGui::GetWindowContentRegionMax().y;
  float y = bottom - small->FontSize;
  if (y > ImGui::GetCursorScreenPos().y) ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, y));
  text_in(small, text, to_u32(DIM_OLIVE));
}

void draw_help_view(LauncherState& state, Frame& frame) {
  draw_title_banner(22.0f);
  ui::space(6);
  ImGui::BeginChild("help-pages", ImVec2(0, 0), false, ImGuiWindowFlags_None);
  draw_help_pages(frame, MODIFIER_KEY_NAME, state.data_dir);
  ImGui::EndChild();
}

}  // namespace

void draw_main_screen(LauncherState& state, Frame& frame, bool busy) {
  draw_help_button(state, frame);
  if (state.showing_help) {
    draw_help_view(state, frame);
    return;
  }

  bool game_ready = state.emulator.has_value() && pristine_copy_is_complete(state.data_dir);
  draw_title_row(state, frame, busy, game_ready);
  ui::space(12);

  if (state.launcher_update) {
    draw_update_line(state, frame);
    ui::space(6);
  }

  if (!state.emulator) {
    ui::wrapped_text(state.emulator.error(), to_u32(BRIGHT_RED));
    return;
  }

  if (game_ready) {
    draw_ready_form(state, frame, busy);
  } else {
    draw_first_run_form(state, frame, busy);
  }

  ui::space(10);
  if (!state.status.empty()) {
    ui::wrapped_text(state.status, to_u32(state.status_is_error ? BRIGHT_RED : BRIGHT_GREEN));
  }
  draw_footer();
}

void draw_window(LauncherState& state, Frame& frame, bool busy) {
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImVec2 min = viewport->Pos;
  ImVec2 max = ImVec2(min.x + viewport->Size.x, min.y + viewport->Size.y);
  draw_window_border(ImGui::GetBackgroundDrawList(), min, max);

  ImGui::SetNextWindowPos(min);
  ImGui::SetNextWindowSize(viewport->Size);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(CENTRAL_MARGIN, CENTRAL_MARGIN));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  // No title, frame or scroll bar: at the smallest window size an open Advanced section with the
  // removal warning can still overflow, and then the wheel scrolls it.
  constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                     ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoSavedSettings |
                                     ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoBringToFrontOnFocus;
  ImGui::Begin("QOR Varnholt", nullptr, flags);
  ImGui::PopStyleVar(2);
  // Nothing is drawn over the border: content that overflows a small window is cut at the margin.
  ImGui::PushClipRect(ImVec2(min.x + CENTRAL_MARGIN, min.y + CENTRAL_MARGIN),
                      ImVec2(max.x - CENTRAL_MARGIN, max.y - CENTRAL_MARGIN), true);
  draw_main_screen(state, frame, busy);
  ImGui::PopClipRect();
  ImGui::End();
}

}  // namespace qor
