// Where each of the launcher's files lives inside its data folder. Every module asks here, so
// the folder's layout can change in one place and start-up, repair and the emulator never
// disagree about it.
#pragma once
#include <filesystem>
#include <string_view>

namespace qor {

// The names directly inside the data folder.
inline constexpr std::string_view SETTINGS_NAME = "settings.json";
inline constexpr std::string_view UPDATE_FOLDER_NAME = "update";
inline constexpr std::string_view UPDATE_LOG_NAME = "update.log";
inline constexpr std::string_view EMULATOR_CONFIG_NAME = "qor.conf";
inline constexpr std::string_view DOSBOX_LOG_NAME = "dosbox.log";
// The game drive's folder name, also used as a path relative to the data folder when the
// emulator cannot read the absolute one.
inline constexpr std::string_view GAME_DRIVE_NAME = "game";
inline constexpr std::string_view ORIGINAL_NAME = "original";

// The player's choices and install records.
inline std::filesystem::path settings_file(const std::filesystem::path& data_dir) {
  return data_dir / SETTINGS_NAME;
}

// Scratch room of a self-update; whatever is left there at start-up is thrown away.
inline std::filesystem::path update_folder(const std::filesystem::path& data_dir) { return data_dir / UPDATE_FOLDER_NAME; }

// The background update check's failures, one line each.
inline std::filesystem::path update_log(const std::filesystem::path& data_dir) { return data_dir / UPDATE_LOG_NAME; }

// The emulator's configuration, generated afresh before every run.
inline std::filesystem::path emulator_config_file(const std::filesystem::path& data_dir) {
  return data_dir / EMULATOR_CONFIG_NAME;
}

// The emulator's output and errors of its last run.
inline std::filesystem::path dosbox_log(const std::filesystem::path& data_dir) { return data_dir / DOSBOX_LOG_NAME; }

// The folder mounted as the game's drive.
inline std::filesystem::path game_drive_folder(const std::filesystem::path& data_dir) {
  return data_dir / GAME_DRIVE_NAME;
}

// The game folder the emulator plays from, inside the drive.
inline std::filesystem::path game_folder(const std::filesystem::path& data_dir) {
  return game_drive_folder(data_dir) / "QOR";
}

// The pristine copy that repair restores from.
inline std::filesystem::path original_folder(const std::filesystem::path& data_dir) { return data_dir / ORIGINAL_NAME; }

}  // namespace qor
