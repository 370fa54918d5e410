// The launcher's own short manual: its collapsing sections and the game's key tables.
#pragma once
#include "main/widgets.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qor {

struct KeyRow {
  std::string key;
  std::string meaning;
};

// The help sections' headings, in order.
std::vector<std::string_view> help_section_titles();

// The rows of the key tables "hall", "game" and "picture".
std::vector<KeyRow> hall_keys();
std::vector<KeyRow> game_keys(std::string_view modifier_key_name);
std::vector<KeyRow> picture_keys();

void draw_key_table(ui::Screen& screen, const char* name, const std::vector<KeyRow>& rows);

// Draws the sections inside the help view's scroll area.
void draw_help_pages(ui::Screen& screen, std::string_view modifier_key_name, const std::filesystem::path& data_dir);

}  // namespace qor
