// The DOS-side files of the game folder: shipped lobby files, QORRUN.BAT, GAME.CFG, QOR.CFG.
#pragma once
#include "core/launcher_state.hpp"

#include <expected>
#include <string>

namespace qor {

// Brings the DOS-side files into shape and records `installed` and `dos_version`.
std::expected<void, std::string> write_dos_files(LauncherState& state, bool force);

}  // namespace qor
