// What the launcher keeps in its data folder, by name. The folder may be one the player also
// uses for other things (QOR_DATA names any folder, the working folder when empty), so these
// names, and nothing else, are the launcher's to delete.
#pragma once
#include <array>
#include <string_view>

namespace qor {

// Held locked while a launcher runs on the folder, so a second one on it knows.
inline constexpr std::string_view INSTANCE_LOCK_NAME = ".qor-varnholt.lock";
// Where a second launcher hands its path to the first.
inline constexpr std::string_view INSTANCE_SOCKET_NAME = ".qor-varnholt.sock";

inline constexpr std::array<std::string_view, 9> LAUNCHER_DATA_NAMES = {
    "settings.json", "update.log", "dosbox.log", "qor.conf", "game", "original", "update",
    INSTANCE_LOCK_NAME, INSTANCE_SOCKET_NAME,
};

// The marks of a temporary the launcher makes beside one of those names while replacing it:
// "settings.json.tmp-4711", "original.new", "original.old". A player's "game.txt" is not one.
inline constexpr std::array<std::string_view, 3> LAUNCHER_TEMPORARY_MARKS = {".tmp", ".new", ".old"};

// One of those names, or a temporary beside one of them.
constexpr bool is_launcher_data_name(std::string_view name) {
  for (std::string_view own : LAUNCHER_DATA_NAMES) {
    if (name == own) return true;
    if (!name.starts_with(own)) continue;
    std::string_view rest = name.substr(own.size());
    for (std::string_view mark : LAUNCHER_TEMPORARY_MARKS) {
      if (rest.starts_with(mark)) return true;
    }
  }
  return false;
}

}  // namespace qor
