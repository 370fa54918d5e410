// Putting the working copy back from the pristine copy.
#pragma once
#include "core/emulator_types.hpp"
#include "core/outcome.hpp"
#include "core/settings.hpp"

#include <filesystem>

namespace qor {

// Puts the data folder's working copy back from its pristine copy, then the DOS-side files with
// force (game/dos_files.hpp), and gives the notice for the player.
Outcome repair_game_files(const std::filesystem::path& data_dir, Settings& settings, const FoundEmulator& emulator);

}  // namespace qor
