#include "main/help_pages.hpp"

#include "core/constants.hpp"
#include "look/colors.hpp"
#include "look/theme.hpp"
#include "mac/system_actions.hpp"
#include "main/widgets.hpp"
#include "platform/text.hpp"

#include <array>
#include <fmt/format.h>
#include <imgui.h>

namespace qor {

namespace {

constexpr std::array<const char*, 11> SECTION_TITLES = {
    "Getting started",
    "Your account and characters",
    "Keys in the Dezuvaverez' Aved",
    "Keys in the game",
    "Function keys (F1-F10) on a Mac",
    "Screen and picture",
    "Your keyboard",
    "Updates",
    "If something goes wrong",
    "Where your files are, and removing",
    "About",
};

void lines(std::initializer_list<std::string_view> items) {
  for (auto item : items) ui::wrapped_text(item);
}

bool section(Frame& frame, int index) {
  const ImU32 green = to_u32(BRIGHT_GREEN);
  return ui::collapsing_section(frame, SECTION_TITLES[index], index == 0, font(Face::Proportional, 15), &green);
}

}  // namespace

std::span<const char* const> help_section_titles() { return SECTION_TITLES; }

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

std::vector<KeyRow> picture_keys() {
  return {
      {"Sharp", "Fills your screen's height with crisp pixels. Best for most screens."},
      {"Pixel-perfect", "Every pixel exactly the same size. Crispest, but the picture can be smaller with wider borders."},
      {"Old monitor", "Looks like a 1990s CRT monitor, adjusted to your screen."},
  };
}

void draw_key_table(Frame&, const char* name, const std::vector<KeyRow>& rows) {
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(8.0f, 1.5f));
  if (ImGui::BeginTable(name, 2, ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_NoPadOuterX)) {
    ImGui::TableSetupColumn("key", ImGuiTableColumnFlags_WidthFixed);
    ImGui::TableSetupColumn("meaning", ImGuiTableColumnFlags_WidthStretch);
    const ImU32 cyan = to_u32(BRIGHT_CYAN);
    for (const auto& row : rows) {
      ImGui::TableNextRow();
      ImGui::TableSetColumnIndex(0);
      ImGui::PushStyleColor(ImGuiCol_Text, cyan);
      ImGui::TextUnformatted(row.key.c_str());
      ImGui::PopStyleColor();
      ImGui::TableSetColumnIndex(1);
      ui::wrapped_text(row.meaning);
    }
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
}

void draw_help_pages(Frame& frame, std::string_view modifier_key_name, const std::filesystem::path& data_dir) {
  const std::string host = site_host();
  if (section(frame, 0)) {
    lines({"You need your own copy of Duskhollow version 2.22 (the folder with GAME.EXE and the .DAX files, or a .zip "
           "of it). We can't include the game - you add it once and the launcher keeps a copy.",
           "1. Choose game folder... or Choose .zip file... (or drag either onto the window).",
           "2. Press Play. The Dezuvaverez' Aved opens and calls the realm over the internet.",
           "The first time you open the app, macOS may say it can't check it for malicious software (the project "
           "can't pay for Apple's signing). Close the message, then open System Settings > Privacy & Security, scroll "
           "down and click Open Anyway next to \"QOR Varnholt\". On macOS 12 it's System Preferences > Security & "
           "Privacy > Open Anyway. You only do this once. Keep the app in your Applications folder."});
  }
  if (section(frame, 1)) {
    lines({"When the Hall connects it asks for your account name. A new name asks \"Create it?\": press Y, then choose a "
           "password and type it twice.",
           "Enter the realms (P) shows your adventurers: 1-4 plays one, N makes a new one (the game's own creation "
           "screens), D deletes one, C changes your password.",
           "To stop typing your password every time, press \"Account and password...\" in the launcher: fill in "
           "Account name and Password, press S to save and Esc to close. Leave the Connection and Number lines as they "
           "are - the launcher sets them.",
           "Your characters are kept on the server, not on this computer."});
  }
  if (section(frame, 2)) draw_key_table(frame, "hall", hall_keys());
  if (section(frame, 3)) {
    draw_key_table(frame, "game", game_keys(modifier_key_name));
    ui::wrapped_text(fmt::format("To leave the game: Encamp ({}+E), then Quit and Yes - your character is saved and you "
                                 "are back in the Hall. Q in the Hall closes the window.",
                                 modifier_key_name));
  }
  if (section(frame, 4)) {
    lines({"On a Mac the top row controls brightness, sound and so on. For the game, hold the fn key (the globe key on "
           "newer Macs) and press F1, F2 and so on. On a Mac with a Touch Bar, holding fn shows F1-F12 on the Touch "
           "Bar.",
           "Or switch the top row to F-keys for good: Keyboard settings > \"Use F1, F2, etc. keys as standard function "
           "keys\" (on macOS 13 and later it's under Keyboard Shortcuts... > Function Keys). Hold fn to get brightness "
           "and sound then."});
    if (ui::button(frame, "Open Keyboard Settings...")) open_keyboard_settings();
  }
  if (section(frame, 5)) {
    ui::wrapped_text(fmt::format("{}+Enter switches between full screen and a window while you play. The game is always "
                                 "shown at its original 4:3 shape, with black bars at the sides on a wide screen.",
                                 modifier_key_name));
    draw_key_table(frame, "picture", picture_keys());
    ui::wrapped_text(
        "The mouse isn't used by the game - the pointer hides over the game window. Move it out of the window, or "
        "switch with Cmd+Tab.");
  }
  if (section(frame, 6)) {
    lines({"The game uses your keyboard layout as set on your Mac (British, Spanish, French...), so the keys type what "
           "they show. If you change the layout, restart the game."});
  }
  if (section(frame, 7)) {
    ui::wrapped_text(fmt::format(
        "Each time it opens, the launcher looks on {} for updates. A new Hall program (QOR.COM) is put in by itself "
        "before you play. A new launcher shows a line under PLAY: press Update now and it starts again as the new one. "
        "Your game files, account and settings are kept. Everything is checked against our signature first.",
        host));
    lines({"On a Mac it can only update itself from the Applications folder: started from the disk image, it offers the "
           "download instead.",
           "If the game itself ever asks to update QOR.COM, say Y: it starts again by itself."});
  }
  if (section(frame, 8)) {
    ui::wrapped_text(fmt::format("Can't connect: check your internet connection, and that Advanced > Server says {}:5000 "
                                 "(press Default). A firewall must allow the game to call out.",
                                 host));
    ui::wrapped_text("\"Files corrupted!\", or the game crashes or acts strangely: press Repair game files (it puts your "
                     "files back as you added them).");
    ui::wrapped_text(fmt::format("Advanced > Show DOSBox log shows what happened. Help and news: {}.", host));
  }
  if (section(frame, 9)) {
    ui::wrapped_text(fmt::format("Everything is kept in: {}", path_text(data_dir)));
    lines({"Advanced > Remove from this Mac... deletes all of it and moves the app to the Bin.",
           "Your characters stay on the server either way."});
  }
  if (section(frame, 10)) {
    ui::wrapped_text(fmt::format("Duskhollow Varnholt - {}. The game runs in DOSBox Staging ({}), free software under the "
                                 "GNU GPL; its source is on our download page. Duskhollow belongs to its owners: you need "
                                 "your own copy.",
                                 host, EMULATOR_SITE));
  }
}

}  // namespace qor
