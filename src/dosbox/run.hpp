// Starting the emulator for play or set-up, and noticing its end without blocking.
#pragma once
#include "core/launcher_state.hpp"

namespace qor {

// The outcome goes to the status line.
void run_emulator(LauncherState& state, bool setup);

// Called every frame: empties `emulator_run` and reports once the child has ended.
void poll_emulator(LauncherState& state);

}  // namespace qor
