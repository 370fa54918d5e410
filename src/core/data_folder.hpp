// What the launcher keeps in its data folder, by name. The folder may be one the player also
// uses for other things (QOR_DATA names any folder, the working folder when empty), so these
// names, and nothing else, are the launcher's to delete.
#pragma once
#include "core/data_layout.hpp"
#include "platform/temporary.hpp"

#include <array>
#include <string_view>

namespace qor {

// Held locked while a launcher runs on the folder, so a second one on it knows.
inline constexpr std::string_view INSTANCE_LOCK_NAME = ".qor-varnholt.lock";
// Where a second launcher hands its path to the first.
inline constexpr std::string_view INSTANCE_SOCKET_NAME = ".qor-varnholt.sock";

inline constexpr std::array<std::string_view, 9> LAUNCHER_DATA_NAMES = {
    SETTINGS_NAME, UPDATE_LOG_NAME, DOSBOX_LOG_NAME, EMULATOR_CONFIG_NAME, GAME_DRIVE_NAME, ORIGINAL_NAME, UPDATE_FOLDER_NAME,
    INSTANCE_LOCK_NAME, INSTANCE_SOCKET_NAME,
};

// One of those names, or a temporary the launcher made beside one of them while replacing it
// ("settings.json.qor-tmp-4711", "original.qor-tmp-4711-staged"). A player's "game.txt" or
// "original.png" is not one.
constexpr bool is_launcher_data_name(std::string_view name) {
  for (std::string_view own : LAUNCHER_DATA_NAMES) {
    if (name == own) return true;
    if (name.starts_with(own) && name.substr(own.size()).starts_with(TEMPORARY_MARK)) return true;
  }
  return false;
}

}  // namespace qor
