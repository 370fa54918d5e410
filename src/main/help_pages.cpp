/*
 * Draws the launcher's manual as collapsing sections, built anew on each draw with Dear ImGui. One
 * constant table pairs every heading with a function that writes its body; draw_help_pages walks
 * that table in order and runs a body only while its section is open. Values known only at run
 * time, such as the modifier key's name and the data folder, travel to the bodies in one
 * HelpInputs made for that draw. Key lists are plain rows built by separate functions, and
 * draw_key_table turns any such list into a two-column table. Nothing is kept here between draws.
 */
#include "main/help_pages.hpp"

#include "core/constants.hpp"
#include "look/colors.hpp"
#include "look/theme.hpp"
#include "mac/system_actions.hpp"
#include "platform/text.hpp"

#include <array>
#include <fmt/format.h>
#include <imgui.h>

namespace qor {

namespace {

// What the section bodies fill into their texts.
struct HelpInputs {
  // A view, not a copy: the caller's text must stay alive until the draw call returns.
  std::string_view modifier_key_name;
  // Refers to the caller's path, so a HelpInputs must not be stored beyond the draw that made it.
  const std::filesystem::path& data_dir;
  // Owned, unlike the two above, because it is filled from a call's result and has no caller's
  // variable to refer to.
  std::string host;
};

// Writes each item as its own wrapped paragraph. Nothing is filled in, so a text that needs a
// run-time value has to go through fmt::format and ui::wrapped_text instead, as other bodies do.
void lines(ui::Screen& screen, std::initializer_list<std::string_view> items) {
  for (auto item : items) ui::wrapped_text(screen, item);
}

// The inputs parameter is unnamed because this text is fixed, but it must stay: the section table
// stores every body under one function signature.
void getting_started(ui::Screen& screen, const HelpInputs&) {
  lines(screen,
        {"You need your own copy of Duskhollow version 2.22 (the folder with GAME.EXE and the .DAX files, or a .zip "
         "of it). We can't include the game - you add it once and the launcher keeps a copy.",
         "1. Choose game folder... or Choose .zip file... (or drag either onto the window).",
         "2. Press Play. The Dezuvaverez' Aved opens and calls the realm over the internet.",
         "The first time you open the app, macOS may say it can't check it for malicious software (the project "
         "can't pay for Apple's signing). Close the message, then open System Settings > Privacy & Security, scroll "
         "down and click Open Anyway next to \"QOR Varnholt\". On macOS 12 it's System Preferences > Security & "
         "Privacy > Open Anyway. You only do this once. Keep the app in your Applications folder."});
}

void account_and_characters(ui::Screen& screen, const HelpInputs&) {
  lines(screen,
        {"When the Hall connects it asks for your account name. A new name asks \"Create it?\": press Y, then choose a "
         "password and type it twice.",
         "Enter the realms (P) shows your adventurers: 1-4 plays one, N makes a new one (the game's own creation "
         "screens), D deletes one, C changes your password.",
         "To stop typing your password every time, press \"Account and password...\" in the launcher: fill in "
         "Account name and Password, press S to save and Esc to close. Leave the Connection and Number lines as they "
         "are - the launcher sets them.",
         "Your characters are kept on the server, not on this computer."});
}

void hall_key_table(ui::Screen& screen, const HelpInputs&) { draw_key_table(screen, "hall", hall_keys()); }

// The modifier's name goes into both the rows and the closing sentence, so the two agree: with
// "Cmd" the table shows "Cmd+letter" and the sentence "Cmd+E".
void game_key_table(ui::Screen& screen, const HelpInputs& in) {
  draw_key_table(screen, "game", game_keys(in.modifier_key_name));
  ui::wrapped_text(screen, fmt::format("To leave the game: Encamp ({}+E), then Quit and Yes - your character is saved "
                                       "and you are back in the Hall. Q in the Hall closes the window.",
                                       in.modifier_key_name));
}

void function_keys(ui::Screen& screen, const HelpInputs&) {
  lines(screen,
        {"On a Mac the top row controls brightness, sound and so on. For the game, hold the fn key (the globe key on "
         "newer Macs) and press F1, F2 and so on. On a Mac with a Touch Bar, holding fn shows F1-F12 on the Touch "
         "Bar.",
         "Or switch the top row to F-keys for good: Keyboard settings > \"Use F1, F2, etc. keys as standard function "
         "keys\" (on macOS 13 and later it's under Keyboard Shortcuts... > Function Keys). Hold fn to get brightness "
         "and sound then."});
  // The button is drawn and tested by the same call, so the settings are opened from within the
  // draw, after the text above it has been laid out.
  if (ui::button(screen, "Open Keyboard Settings...")) open_keyboard_settings();
}

// Only the first paragraph passes through fmt::format, where a literal brace would have to be
// doubled; the closing one is passed on as it stands.
void screen_and_picture(ui::Screen& screen, const HelpInputs& in) {
  ui::wrapped_text(screen, fmt::format("{}+Enter switches between full screen and a window while you play. The game is "
                                       "always shown at its original 4:3 shape, with black bars at the sides on a wide "
                                       "screen.",
                                       in.modifier_key_name));
  draw_key_table(screen, "picture", picture_keys());
  ui::wrapped_text(screen,
                   "The mouse isn't used by the game - the pointer hides over the game window. Move it out of the "
                   "window, or switch with Cmd+Tab.");
}

void your_keyboard(ui::Screen& screen, const HelpInputs&) {
  lines(screen,
        {"The game uses your keyboard layout as set on your Mac (British, Spanish, French...), so the keys type "
         "what they show. If you change the layout, restart the game."});
}

void updates(ui::Screen& screen, const HelpInputs& in) {
  ui::wrapped_text(screen,
                   fmt::format("Each time it opens, the launcher looks on {} for updates. A new Hall program "
                               "(QOR.COM) is put in by itself before you play. A new launcher shows a line under "
                               "PLAY: press Update now and it starts again as the new one. Your game files, "
                               "account and settings are kept. Everything is checked against our signature "
                               "first.",
                               in.host));
  lines(screen, {"On a Mac it can only update itself from the Applications folder: started from the disk image, it "
                 "offers the download instead.",
                 "If the game itself ever asks to update QOR.COM, say Y: it starts again by itself."});
}

void something_wrong(ui::Screen& screen, const HelpInputs& in) {
  // The server's name is asked for here rather than written into the text or carried in
  // HelpInputs, so the advice follows default_server() if its value changes. The site's host, used
  // further down, is a separate value.
  ui::wrapped_text(screen, fmt::format("Can't connect: check your internet connection, and that Advanced > Server says "
                                       "{} (press Default). A firewall must allow the game to call out.",
                                       default_server()));
  ui::wrapped_text(screen,
                   "\"Files corrupted!\", or the game crashes or acts strangely: press Repair game files (it "
                   "puts your files back as you added them).");
  ui::wrapped_text(screen, fmt::format("Advanced > Show DOSBox log shows what happened. Help and news: {}.", in.host));
}

void files_and_removing(ui::Screen& screen, const HelpInputs& in) {
  ui::wrapped_text(screen, fmt::format("Everything is kept in: {}", path_text(in.data_dir)));
  lines(screen, {"Advanced > Remove from this Mac... deletes all of it and moves the app to the Bin.",
                 "Your characters stay on the server either way."});
}

void about(ui::Screen& screen, const HelpInputs& in) {
  ui::wrapped_text(screen, fmt::format("Duskhollow Varnholt - {}. The game runs in DOSBox Staging ({}), free software "
                                       "under the GNU GPL; its source is on our download page. Duskhollow belongs to "
                                       "its owners: you need your own copy.",
                                       in.host, EMULATOR_SITE));
}

// Each heading with the body it opens, so the two cannot drift apart.
struct HelpSection {
  // A string literal, so it lives as long as the program; help_section_titles relies on that when
  // it hands out views.
  const char* title;
  // A plain function pointer, which lets the table be constexpr but carries no state: whatever a
  // body needs must come in through HelpInputs.
  void (*draw_body)(ui::Screen&, const HelpInputs&);
};

// The order here is the order on screen and in help_section_titles. Change the count together with
// the rows: a twelfth row under a count of 11 does not compile, but a count of 12 with eleven rows
// does, and leaves a last entry whose title and body are null.
constexpr std::array<HelpSection, 11> HELP_SECTIONS = {{
    {"Getting started", getting_started},
    {"Your account and characters", account_and_characters},
    {"Keys in the Dezuvaverez' Aved", hall_key_table},
    {"Keys in the game", game_key_table},
    {"Function keys (F1-F10) on a Mac", function_keys},
    {"Screen and picture", screen_and_picture},
    {"Your keyboard", your_keyboard},
    {"Updates", updates},
    {"If something goes wrong", something_wrong},
    {"Where your files are, and removing", files_and_removing},
    {"About", about},
}};

}  // namespace

// The vector is new on each call, but its views point at the table's literals and stay valid after
// the vector is gone.
std::vector<std::string_view> help_section_titles() {
  std::vector<std::string_view> titles;
  for (const HelpSection& section : HELP_SECTIONS) titles.push_back(section.title);
  return titles;
}

std::vector<KeyRow> hall_keys() {
  return {
      {"P", "Enter the realms (choose an adventurer and play)"},
      {"W", "Who's online"},
      {"L", "Letters"},
      {"T", "Wayward Blade Tavern (chat)"},
      {"B", "The General Board"},
      {"G", "Guilds"},
      {"H", "Hall of Fame"},
      {"N", "News of the Realm"},
      {"Q", "Leave Duskhold (closes the game window)"},
      {"F1", "Help"},
      {"Esc", "Back"},
  };
}

// The modifier row is composed at run time, which is why KeyRow owns its strings: the formatted
// text would not outlive this function as a view.
std::vector<KeyRow> game_keys(std::string_view modifier_key_name) {
  return {
      {"F1", "The game's own key list"},
      {"F2 / Shift+F2", "Adventurers nearby / all adventurers in the game"},
      {"F3 / Shift+F3", "Chat box up 12 lines / 1 line (F3 twice removes a message)"},
      {"F4 / Shift+F4", "Chat box down 12 lines / 1 line"},
      {"F5 / F6", "Choose a player for a message / the previous player"},
      {"F9 / F10", "Previous / next chat colour"},
      {"Arrow keys", "Move, or pick a menu option"},
      {fmt::format("{}+letter", modifier_key_name), "Menu shortcut (the capital letter of each option)"},
      {"Enter", "Say what you typed, or choose the option"},
      {"Letters and numbers", "Type chat"},
      {"NAME:text", "Say text to one player only"},
      {"Tab", "Accept items from other players on/off"},
      {"fn+Up, fn+Down", "Page through long option lists"},
      {"Backspace", "Delete chat"},
  };
}

// The left column holds the names of picture settings rather than keys; the row type is shared so
// that draw_key_table can show them too.
std::vector<KeyRow> picture_keys() {
  return {
      {"Sharp", "Fills your screen's height with crisp pixels. Best for most screens."},
      {"Pixel-perfect",
       "Every pixel exactly the same size. Crispest, but the picture can be smaller with wider borders."},
      {"Old monitor", "Looks like a 1990s CRT monitor, adjusted to your screen."},
  };
}

// `name` is the table's ImGui ID and is not shown. Tables drawn in the same ID scope need
// different names, or ImGui treats them as one table.
void draw_key_table(ui::Screen& screen, const char* name, const std::vector<KeyRow>& rows) {
  // Pushed before BeginTable because ImGui fixes the horizontal cell padding for the whole table
  // at that point.
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(8.0f, 1.5f));
  if (ImGui::BeginTable(name, 2, ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_NoPadOuterX)) {
    // The key column takes the width of its widest entry and the meaning column takes what
    // remains, which gives the wrapped text an edge to wrap at.
    ImGui::TableSetupColumn("key", ImGuiTableColumnFlags_WidthFixed);
    ImGui::TableSetupColumn("meaning", ImGuiTableColumnFlags_WidthStretch);
    const ImU32 cyan = to_u32(BRIGHT_CYAN);
    for (const auto& row : rows) {
      ImGui::TableNextRow();
      ImGui::TableSetColumnIndex(0);
      ui::text(screen, row.key, cyan);
      ImGui::TableSetColumnIndex(1);
      ui::wrapped_text(screen, row.meaning);
    }
    // Belongs inside the branch: ImGui allows EndTable only after a BeginTable that returned true.
    ImGui::EndTable();
  }
  // Outside the branch, so the push is undone even when BeginTable returns false, for example
  // because the table is scrolled out of view.
  ImGui::PopStyleVar();
}

void draw_help_pages(ui::Screen& screen, std::string_view modifier_key_name, const std::filesystem::path& data_dir) {
  // Made once per draw and shared by all bodies, so site_host() is called once however many
  // sections are open.
  const HelpInputs inputs{modifier_key_name, data_dir, site_host()};
  const ImU32 green = to_u32(BRIGHT_GREEN);
  ImFont* heading = font(Face::Proportional, 15);
  // True only on the first pass of the loop, which lets collapsing_section tell the top section
  // from the others.
  bool first = true;
  for (const HelpSection& section : HELP_SECTIONS) {
    // The result decides whether the body runs, so a closed section costs only its heading: its
    // texts are not formatted and its key rows are not built.
    if (ui::collapsing_section(screen, section.title, first, heading, &green)) section.draw_body(screen, inputs);
    first = false;
  }
}

}  // namespace qor
