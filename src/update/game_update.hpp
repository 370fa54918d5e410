// Putting new game files from an update check into the game folder.
#pragma once
#include "core/launcher_state.hpp"

namespace qor {

// Called every frame: installs a pending game update once the emulator is not running and the
// pristine copy is complete.
void apply_game_update(LauncherState& state);

}  // namespace qor
