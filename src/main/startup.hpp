// Building the launcher state once the window exists.
#pragma once
#include "core/launcher_state.hpp"

#include <filesystem>
#include <optional>

namespace qor {

// Everything start-up does after the theme is applied: the data folder made, the leftover
// self-update work folder removed, settings loaded and the launcher version raised, the emulator
// located, the update check started, the settings saved, and the copy named on the command line
// added.
LauncherState new_launcher_state(const std::filesystem::path& data_dir,
                                 const std::optional<std::filesystem::path>& path_argument);

}  // namespace qor
