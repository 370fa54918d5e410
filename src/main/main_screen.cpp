/*
 * Draws the launcher's window afresh each frame from LauncherState and ScreenState, and acts on
 * clicks in the same pass. draw_window brackets the drawing with the start and end of the keyboard
 * walk, and puts the Help button before the panel. In the panel the help flag picks the help pages
 * or the main view, which then shows the first-run form or the ready form. Actions leave their
 * outcome in the shared state (status line, settings, flags), where later drawing picks it up.
 * `busy` is handed down to disable the buttons that start work on the game files or the emulator.
 */
#include "main/main_screen.hpp"

#include "core/constants.hpp"
#include "core/data_layout.hpp"
#include "core/settings.hpp"
#include "dosbox/run.hpp"
#include "game/add_copy.hpp"
#include "game/known_files.hpp"
#include "game/repair.hpp"
#include "look/banner.hpp"
#include "look/border.hpp"
#include "look/colors.hpp"
#include "look/hearth.hpp"
#include "look/theme.hpp"
#include "mac/removal.hpp"
#include "mac/system_actions.hpp"
#include "main/frame_loop.hpp"
#include "main/help_pages.hpp"
#include "main/keyboard.hpp"
#include "main/widgets.hpp"
#include "platform/text.hpp"
#include "update/self_update.hpp"

#include <fmt/format.h>

namespace qor {

namespace {

// Serves both as the panel's padding and as the inset of the Help button's corner, so the two stay
// aligned. In a window 800 wide at x 0, the button spans 708 to 772.
constexpr float CENTRAL_MARGIN = 28.0f;
const ImVec2 HELP_BUTTON_SIZE(64.0f, 24.0f);

// Help or Back in a fixed rectangle at the top right of the central area. It is a small window
// of its own in front of the panel: it takes no room in the layout, stays put while the main view
// scrolls under it, and is drawn before the view so a click shows the other view in that frame.
// One id for both texts keeps the keyboard focus on it when the view changes.
void draw_help_button(ScreenState& screen_state, ui::Screen& screen, ImVec2 central_min, ImVec2 central_max) {
  ImGui::SetNextWindowPos(ImVec2(central_max.x - HELP_BUTTON_SIZE.x, central_min.y));
  ImGui::SetNextWindowSize(HELP_BUTTON_SIZE);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  // Dear ImGui enlarges a window to at least WindowMinSize; its default of 32 by 32 would stretch
  // this window past the button's height of 24.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(0.0f, 0.0f));
  constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                     ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoSavedSettings |
                                     ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollWithMouse;
  ImGui::Begin("##help-button", nullptr, flags);
  // Begin has read the three values by now; popping them here keeps them from whatever is drawn
  // inside the window.
  ImGui::PopStyleVar(3);
  if (ui::button(screen, screen_state.showing_help ? "Back###help" : "Help###help", {.size = HELP_BUTTON_SIZE})) {
    screen_state.showing_help = !screen_state.showing_help;
  }
  ImGui::End();
}

// Starts the emulator for play or set-up and watches the run it started. An earlier run still
// held is let go: its emulator keeps running, unwatched, and is never stopped by the launcher.
void start_emulator(LauncherState& state, bool setup) {
  auto started = run_emulator(state.data_dir, state.settings, state.emulator, setup);
  if (!started) {
    // Returning before the assignment below keeps an earlier run watched when the new one could
    // not start.
    set_status(state, started.error(), true);
    return;
  }
  state.emulator_run = started->run;
  set_status(state, started->notice, false);
}

void draw_play_button(LauncherState& state, ui::Screen& screen, bool busy) {
  // The button options take the colours by address, so both need a variable that lives until the
  // call is over.
  const ImU32 green = to_u32(BRIGHT_GREEN);
  const ImU32 outline = to_u32(PALE_GOLD);
  ImGui::PushFont(font(Face::Monospace, 26));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(66.0f, 10.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 2.0f);
  // The pale-gold outline stays in every state, hovered and pressed included.
  bool clicked = ui::button(screen, "PLAY", {.enabled = !busy, .text_color = &green, .outline_color = &outline});
  ImGui::PopStyleVar(2);
  ImGui::PopFont();
  if (clicked) start_emulator(state, false);
}

// Runs a file chooser and adds what it returns. Without a choice nothing happens and the status
// line keeps its text; otherwise the result of adding, good or bad, replaces it.
void add_chosen(LauncherState& state, const std::function<std::optional<std::filesystem::path>()>& chooser) {
  // Calling an empty std::function throws, so a frame without this chooser makes the button do
  // nothing.
  if (!chooser) return;
  if (auto chosen = chooser()) {
    set_status(state, add_game_copy(state.data_dir, state.settings, state.emulator, *chosen));
  }
}

void draw_first_run_form(LauncherState& state, ui::Screen& screen, bool busy) {
  Frame& frame = screen.frame();
  ui::wrapped_text(
      screen,
      "First, add your own copy of the game: Duskhollow version 2.22 (the files with GAME.EXE). We can't include it "
      "- you add it once and it is kept here.");
  ui::space(8);
  if (ui::button(screen, "Choose game folder...", {.enabled = !busy})) add_chosen(state, frame.pick_game_folder);
  ImGui::SameLine();
  if (ui::button(screen, "Choose .zip file...", {.enabled = !busy})) add_chosen(state, frame.pick_game_zip);
  ui::text(screen, "...or drag the folder or .zip onto this window.", to_u32(DIM_OLIVE));
}

// "Remove from this Mac...", or in its place the warning with its two answers. The keyboard
// focus follows: onto "Cancel" when the question opens, back to the button when it closes.
void draw_removal(LauncherState& state, ScreenState& screen_state, ui::Screen& screen, bool busy) {
  if (!screen_state.confirm_remove) {
    if (ui::button(screen, "Remove from this Mac...", {.enabled = !busy})) {
      screen_state.confirm_remove = true;
      // The id is hashed from the label under the current id stack, so this text must match the
      // label of the button below, and both calls must run at the same stack level. The same goes
      // for the way back.
      give_focus_to(ImGui::GetID("Cancel"));
    }
    return;
  }
  // Asked before the question is drawn: in the frame of the key press neither the question nor the
  // button appears, and the button returns in the next.
  if (escape_pressed_for_screen()) {
    screen_state.confirm_remove = false;
    give_focus_to(ImGui::GetID("Remove from this Mac..."));
    return;
  }
  ui::wrapped_text(
      screen,
      "Deletes your game files, saved account and settings, and moves this app to the Bin. Your characters stay on the server.");
  if (ui::button(screen, "Yes, remove", {.enabled = !busy})) {
    // Cleared before the removal runs, so a failure leads back to the plain button with the error
    // in the status line, not to the question again.
    screen_state.confirm_remove = false;
    // Once everything is gone the launcher closes; otherwise the player reads what is left to do.
    if (auto removed = remove_from_this_mac(state.data_dir); removed) {
      state.close_requested = true;
    } else {
      set_status(state, removed.error(), true);
    }
  }
  ImGui::SameLine();
  // Not tied to `busy`, unlike the answer beside it: the question can be withdrawn at any time.
  if (ui::button(screen, "Cancel")) {
    screen_state.confirm_remove = false;
    give_focus_to(ImGui::GetID("Remove from this Mac..."));
  }
}

void draw_advanced_section(LauncherState& state, ScreenState& screen_state, ui::Screen& screen, bool busy) {
  // A closed section skips everything below, the removal question included. `confirm_remove` keeps
  // its value meanwhile, so an open question is there again when the section is reopened, and
  // Escape does not answer it while hidden.
  if (!ui::collapsing_section(screen, "Advanced", false)) return;

  ui::caption(screen, "Server:", to_u32(BRIGHT_GREEN));
  bool edited = false;
  // The server goes into the game's QOR.CFG as one line: no control character gets in.
  if (ui::text_field(screen, "##server", &state.settings.server, &edited, is_control_character)) {
    (void)save_settings(state);
  }
  ImGui::SameLine();
  if (ui::button(screen, "Default")) {
    state.settings.server = default_server();
    (void)save_settings(state);
  }

  Frame& frame = screen.frame();
  if (ui::button(screen, "Open game folder")) open_with_system(game_folder(state.data_dir).string());
  ImGui::SameLine();
  if (ui::button(screen, "Show DOSBox log")) open_with_system(dosbox_log(state.data_dir).string());
  ImGui::SameLine();
  // Replacing the copy waits until the launcher is no longer busy, while opening the folder or the
  // log beside it does not.
  if (ui::button(screen, "Add a different copy...", {.enabled = !busy})) add_chosen(state, frame.pick_game_folder);

  draw_removal(state, screen_state, screen, busy);
}

void draw_ready_form(LauncherState& state, ScreenState& screen_state, ui::Screen& screen, bool busy) {
  // Collects the changes of both controls, so that the settings are saved at most once per frame
  // here.
  bool changed = false;

  ui::caption(screen, "Picture:", to_u32(BRIGHT_GREEN));
  // The combo works on a plain index, so the enumerators of Picture must count up from 0 in the
  // order of PICTURE_LABELS; a new one needs its label at the same place.
  int picture = static_cast<int>(state.settings.picture);
  if (ui::combo(screen, "##picture", 300.0f, PICTURE_LABELS.data(), static_cast<int>(PICTURE_LABELS.size()),
                &picture)) {
    state.settings.picture = static_cast<Picture>(picture);
    changed = true;
  }
  // `|=` evaluates its right side even when `changed` is already true. With `||` the checkbox
  // would not be drawn in the frame the picture changes.
  changed |= ui::checkbox(screen, "Full screen (Option+Enter switches while playing)", &state.settings.fullscreen);
  if (changed) (void)save_settings(state);

  ui::caption(screen, "F1-F10: hold fn, or make them standard F-keys:", to_u32(DIM_OLIVE));
  if (ui::button(screen, "Keyboard Settings...")) open_keyboard_settings();

  ui::space(6);
  if (ui::button(
          screen, "Account and password...",
          {.enabled = !busy, .hover = "Runs QORSETUP: account name, saved password, pictures (EGA/CGA/Tandy)"})) {
    start_emulator(state, true);
  }
  ImGui::SameLine();
  if (ui::button(screen, "Repair game files",
                 {.enabled = !busy, .hover = "Puts your game files back exactly as you added them"})) {
    set_status(state, repair_game_files(state.data_dir, state.settings, state.emulator));
  }
  ui::space(4);
  draw_advanced_section(state, screen_state, screen, busy);
}

void draw_title_row(LauncherState& state, const Hearth& hearth, ui::Screen& screen, bool busy, bool game_ready) {
  // Each column is a group, so SameLine sets the second beside the whole hearth and the lines in
  // it start at that column's left edge, not at the window's.
  ImGui::BeginGroup();
  draw_hearth(hearth, screen.frame());
  ImGui::EndGroup();
  ImGui::SameLine(0.0f, ImGui::GetStyle().ItemSpacing.x + 12.0f);
  ImGui::BeginGroup();
  // Dear ImGui adds the item spacing after the dummy, so it is taken off here: with a spacing of 8
  // the dummy is 18 high and the banner starts 26 below the top of the group.
  ImGui::Dummy(ImVec2(0.0f, 26.0f - ImGui::GetStyle().ItemSpacing.y));
  draw_title_banner(25.0f);
  ui::text(screen, "V A R N H O L T", to_u32(TITLE_BLUE), font(Face::Monospace, 15));
  ui::space(4);
  ui::text(screen, "The 1991 online Skarnel game, back on line", to_u32(PALE_GOLD));
  ui::space(18);
  if (game_ready) draw_play_button(state, screen, busy);
  ImGui::EndGroup();
}

// At the bottom left of the area when the content leaves room, else right under it.
void draw_footer(ui::Screen& screen) {
  ImFont* small = font(Face::Proportional, 9);
  std::string text = fmt::format("Launcher {}  \xC2\xB7  {}  \xC2\xB7  runs in DOSBox Staging (GPL)", LAUNCHER_VERSION,
                                 site_host());
  // The content region is given relative to the window, so the window's position is added to
  // compare it with screen coordinates.
  float bottom = ImGui::GetWindowPos().y + ImGui::GetWindowContentRegionMax().y;
  float y = bottom - small->FontSize;
  // Only ever moves down. With the bottom at 572 and a font 9 high, y is 563: a cursor at 500
  // jumps there, one at 570 stays and the footer follows the content.
  if (y > ImGui::GetCursorScreenPos().y) ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, y));
  ui::text(screen, text, to_u32(DIM_OLIVE), small);
}

void draw_main_view(LauncherState& state, ScreenState& screen_state, ui::Screen& screen, bool busy) {
  // Worked out anew each time the view is drawn, so a finished copy switches the form without
  // further notice. The emulator is tested first; without one the copy is not looked at.
  bool game_ready = state.emulator.has_value() && pristine_copy_is_complete(state.data_dir);
  draw_title_row(state, *screen_state.hearth, screen, busy, game_ready);
  ui::space(12);

  // Stands before the emulator check, so a newer launcher is offered even when this one has no
  // usable emulator.
  if (state.launcher_update) {
    draw_update_line(state, screen);
    ui::space(6);
  }

  // Without an emulator the view ends with the reason: no form, status line or footer follows.
  if (!state.emulator) {
    ui::wrapped_text(screen, state.emulator.error(), to_u32(BRIGHT_RED));
    return;
  }

  if (game_ready) {
    draw_ready_form(state, screen_state, screen, busy);
  } else {
    draw_first_run_form(state, screen, busy);
  }

  ui::space(10);
  if (!state.status.empty()) {
    ui::wrapped_text(screen, state.status, to_u32(state.status_is_error ? BRIGHT_RED : BRIGHT_GREEN));
  }
  draw_footer(screen);
}

void draw_help_view(LauncherState& state, ui::Screen& screen) {
  draw_title_banner(22.0f);
  ui::space(6);
  // The banner is already drawn, so the available space is what remains under it, and only the
  // pages scroll.
  ui::begin_scroll_area("help-pages", ImGui::GetContentRegionAvail());
  draw_help_pages(screen, MODIFIER_KEY_NAME, state.data_dir);
  ui::end_scroll_area();
}

}  // namespace

// Needs `launcher_update` to be set, as it is dereferenced without a test; draw_main_view checks
// it first.
void draw_update_line(LauncherState& state, ui::Screen& screen) {
  const LauncherUpdate& update = *state.launcher_update;
  // While an update runs, the row is text only, so no button can start a second one.
  if (state.self_update) {
    ui::text(screen, self_update_running_text(update, state.self_update->progress->load()), to_u32(PALE_GOLD));
    return;
  }
  // Three cases: no refusal shows the ready text and, without an in-place update, the Applications
  // hint; a refusal with an empty reason shows the ready text without the hint; a refusal with a
  // reason shows that instead.
  const bool refused = state.launcher_refused.has_value();
  const bool says_why = refused && !state.launcher_refused->empty();
  ui::caption(screen, says_why ? launcher_refused_text(update, *state.launcher_refused) : launcher_ready_text(update),
              to_u32(PALE_GOLD));
  if (state.update_in_place) {
    const ImU32 green = to_u32(BRIGHT_GREEN);
    if (ui::button(screen, "Update now",
                   {.enabled = !state.emulator_run.active(),
                    .hover = "Downloads it, then starts it in place of this one",
                    .text_color = &green})) {
      update_now(state);
    }
  } else {
    if (ui::button(screen, "Download it...")) open_with_system(launcher_download_page());
    // It just refused to update itself: no word that it would in Applications.
    if (!refused) {
      ImGui::SameLine();
      ui::text(screen, "(in Applications it updates itself)", to_u32(DIM_OLIVE));
    }
  }
}

void draw_main_screen(LauncherState& state, ScreenState& screen_state, ui::Screen& screen, bool busy) {
  if (screen_state.showing_help) {
    draw_help_view(state, screen);
    return;
  }
  // The help view has returned by now: it makes a scroll area of its own under a fixed banner.
  ui::begin_scroll_area("content", ImGui::GetContentRegionAvail());
  draw_main_view(state, screen_state, screen, busy);
  ui::end_scroll_area();
}

void draw_window(LauncherState& state, ScreenState& screen_state, Frame& frame, bool busy) {
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImVec2 min = viewport->Pos;
  ImVec2 max = ImVec2(min.x + viewport->Size.x, min.y + viewport->Size.y);
  // The background list lies behind all windows, and both windows here have no background, so the
  // border shows through.
  draw_window_border(ImGui::GetBackgroundDrawList(), min, max);

  ui::Screen screen(frame);
  // Must come before the Help button, the first control of the frame, since it empties the list of
  // Tab stops.
  screen.keyboard().begin_frame();
  draw_help_button(screen_state, screen, ImVec2(min.x + CENTRAL_MARGIN, min.y + CENTRAL_MARGIN),
                   ImVec2(max.x - CENTRAL_MARGIN, max.y - CENTRAL_MARGIN));

  ImGui::SetNextWindowPos(min);
  ImGui::SetNextWindowSize(viewport->Size);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(CENTRAL_MARGIN, CENTRAL_MARGIN));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  // The panel itself never scrolls: the main view scrolls inside it and the Help button stays.
  constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                     ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoSavedSettings |
                                     ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                     ImGuiWindowFlags_NoScrollWithMouse;
  // This window also covers the Help button's rectangle. NoBringToFrontOnFocus keeps it behind
  // when it is clicked; in front, it would take the button's clicks.
  ImGui::Begin("QOR Varnholt", nullptr, flags);
  ImGui::PopStyleVar(2);
  draw_main_screen(state, screen_state, screen, busy);
  ImGui::End();
  // Tab chooses among the controls registered this frame, so this follows the last one; earlier,
  // the walk would wrap too soon.
  screen.keyboard().finish_frame();
}

}  // namespace qor
