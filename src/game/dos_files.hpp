// The DOS-side files of the game folder: shipped lobby files, QORRUN.BAT, GAME.CFG, QOR.CFG.
#pragma once
#include "core/emulator_types.hpp"
#include "core/settings.hpp"

#include <array>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace qor {

// The launcher's own DOS files, copied from its files folder into the game folder, in order.
inline constexpr std::array<std::string_view, 3> SHIPPED_DOS_FILES = {"QOR.COM", "QORSETUP.COM", "HALL.DAX"};

// Runs the lobby program again while it ends with errorlevel 6; 84 bytes, CR LF line ends.
inline constexpr std::string_view QORRUN_BAT =
    "@ECHO OFF\r\n:AGAIN\r\nQOR\r\nIF ERRORLEVEL 7 GOTO END\r\nIF ERRORLEVEL 6 GOTO AGAIN\r\n:END\r\n";

// Brings the DOS-side files of the data folder's game folder into shape from the emulator's files
// folder, records `installed` and `dos_version` in the settings and saves them into the data
// folder (a failed save is not the operation's failure). Without an emulator, its failure text is
// the outcome. With force off, a shipped file the player or a newer update changed is left alone;
// with force on, the launcher's own versions go back. A file whose content would not change is
// not rewritten.
std::expected<void, std::string> write_dos_files(const std::filesystem::path& data_dir, Settings& settings,
                                                 const FoundEmulator& emulator, bool force);

// The new content of GAME.CFG and QOR.CFG from their current text (already decoded).
std::string game_cfg_text(std::string_view current);
std::string qor_cfg_text(std::string_view current, std::string_view server_setting);

}  // namespace qor
