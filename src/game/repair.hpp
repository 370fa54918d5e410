// Putting the working copy back from the pristine copy.
#pragma once
#include "core/launcher_state.hpp"

namespace qor {

// Puts the working copy back and gives the notice for the player.
Outcome repair_game_files(LauncherState& state);

}  // namespace qor
