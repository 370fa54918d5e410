// Putting new game files from an update check into the game folder.
#pragma once
#include "core/launcher_state.hpp"
#include "core/settings.hpp"
#include "core/update_types.hpp"

#include <filesystem>
#include <optional>

namespace qor {

// Called every frame with the game update the check left waiting in `pending`. Once the emulator
// is not running and the pristine copy in `data_dir` is complete, takes it out of `pending`, puts
// its files into the game folder, records them and the new version in `settings` and saves those.
// The outcome for the status line; none while it waits or when nothing is pending.
std::optional<Outcome> apply_game_update(const std::filesystem::path& data_dir, Settings& settings,
                                         std::optional<GameUpdate>& pending, bool emulator_running);

}  // namespace qor
