// Starting the emulator for play or set-up, and noticing its end without blocking.
#pragma once
#include "core/launcher_state.hpp"

#include <optional>

namespace qor {

// Starts the emulator and gives the notice for the player while it runs.
Outcome run_emulator(LauncherState& state, bool setup);

// Called every frame: empties `emulator_run` once the child has ended and gives the notice for
// that moment, once; nothing while it runs or when none was started.
std::optional<Outcome> poll_emulator(LauncherState& state);

}  // namespace qor
