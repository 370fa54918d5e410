// "Remove from this Mac...": the data folder deleted, the app moved to the Bin.
#pragma once
#include "core/launcher_state.hpp"

namespace qor {

// On success sets `close_requested`; otherwise the reason is on the status line.
void remove_from_this_mac(LauncherState& state);

}  // namespace qor
