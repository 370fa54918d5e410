// Where each of the launcher's files lives inside its data folder. Every module asks here, so
// the folder's layout can change in one place and start-up, repair, the emulator and removal
// never disagree about it.
#pragma once
#include "core/constants.hpp"
#include "platform/temporary.hpp"

#include <array>
#include <cstddef>
#include <filesystem>
#include <string_view>

namespace qor {

// The data folder when QOR_DATA does not name one: the launcher's own folder in the user's
// Application Support. Start-up opens it, and the removal deletes it whole as the launcher's
// alone; the two must never disagree about where it is.
inline std::filesystem::path default_data_folder(const std::filesystem::path& home) {
  return home / "Library" / "Application Support" / std::string(DATA_FOLDER_NAME);
}

// Everything the launcher keeps directly inside its data folder, one entry each. The folder may
// be one the player also uses for other things (QOR_DATA names any folder, the working folder
// when empty), so these names, and nothing else, are the launcher's to delete.
enum class DataEntry : std::size_t {
  Settings,        // the player's choices and install records
  RejectedSettings,  // the last settings file the reader refused, kept as it was for the player
  UpdateLog,       // the background update check's failures, one line each
  RefusedUpdate,   // a new launcher this Mac could not run, and this Mac's facts then
  DosboxLog,       // the emulator's output and errors of its last run
  EmulatorConfig,  // the emulator's configuration, generated afresh before every run
  GameDrive,       // the folder mounted as the game's drive
  Original,        // the pristine copy that repair restores from
  UpdateFolder,    // scratch room of a self-update; whatever is left there at start-up goes
  InstanceLock,    // held locked while a launcher runs on the folder, so a second one knows
  InstanceSocket,  // where a second launcher hands its path to the first
  Count,
};

// The compiler's switch warning makes a new entry without a name a build error.
constexpr std::string_view data_name(DataEntry entry) {
  switch (entry) {
    case DataEntry::Settings:
      return "settings.json";
    case DataEntry::RejectedSettings:
      return "settings.json.rejected";
    case DataEntry::UpdateLog:
      return "update.log";
    case DataEntry::RefusedUpdate:
      return "refused-update.txt";
    case DataEntry::DosboxLog:
      return "dosbox.log";
    case DataEntry::EmulatorConfig:
      return "qor.conf";
    case DataEntry::GameDrive:
      return "game";
    case DataEntry::Original:
      return "original";
    case DataEntry::UpdateFolder:
      return "update";
    case DataEntry::InstanceLock:
      return ".qor-varnholt.lock";
    case DataEntry::InstanceSocket:
      return ".qor-varnholt.sock";
    case DataEntry::Count:
      break;
  }
  return {};
}

inline std::filesystem::path data_path(const std::filesystem::path& data_dir, DataEntry entry) {
  return data_dir / data_name(entry);
}

// One of the names above, or a temporary the launcher made beside one of them while replacing
// it ("settings.json.qor-tmp-4711", "original.qor-tmp-4711-staged"). A player's "game.txt" or
// "original.png" is not one.
constexpr bool is_launcher_data_name(std::string_view name) {
  for (std::size_t i = 0; i < static_cast<std::size_t>(DataEntry::Count); ++i) {
    const std::string_view own = data_name(static_cast<DataEntry>(i));
    if (name == own) return true;
    if (name.starts_with(own) && name.substr(own.size()).starts_with(TEMPORARY_MARK)) return true;
  }
  return false;
}

inline std::filesystem::path settings_file(const std::filesystem::path& data_dir) {
  return data_path(data_dir, DataEntry::Settings);
}
inline std::filesystem::path rejected_settings_file(const std::filesystem::path& data_dir) {
  return data_path(data_dir, DataEntry::RejectedSettings);
}
inline std::filesystem::path update_folder(const std::filesystem::path& data_dir) {
  return data_path(data_dir, DataEntry::UpdateFolder);
}
inline std::filesystem::path update_log(const std::filesystem::path& data_dir) {
  return data_path(data_dir, DataEntry::UpdateLog);
}
inline std::filesystem::path refused_update_file(const std::filesystem::path& data_dir) {
  return data_path(data_dir, DataEntry::RefusedUpdate);
}
inline std::filesystem::path emulator_config_file(const std::filesystem::path& data_dir) {
  return data_path(data_dir, DataEntry::EmulatorConfig);
}
inline std::filesystem::path dosbox_log(const std::filesystem::path& data_dir) {
  return data_path(data_dir, DataEntry::DosboxLog);
}
inline std::filesystem::path game_drive_folder(const std::filesystem::path& data_dir) {
  return data_path(data_dir, DataEntry::GameDrive);
}
inline std::filesystem::path original_folder(const std::filesystem::path& data_dir) {
  return data_path(data_dir, DataEntry::Original);
}

// The game folder the emulator plays from, inside the drive.
inline std::filesystem::path game_folder(const std::filesystem::path& data_dir) {
  return game_drive_folder(data_dir) / "QOR";
}

}  // namespace qor
