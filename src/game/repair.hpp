// Putting the working copy back from the pristine copy.
#pragma once
#include "core/launcher_state.hpp"

namespace qor {

// The outcome goes to the status line.
void repair_game_files(LauncherState& state);

}  // namespace qor
