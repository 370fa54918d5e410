// The background check for a newer launcher and newer game files, and what the UI thread
// does with its one result.
#pragma once
#include "core/channel.hpp"
#include "core/launcher_state.hpp"
#include "core/update_types.hpp"
#include "platform/stop_signal.hpp"

#include <string>

namespace qor {

// Worker thread body: sends exactly one result, then returns. Once `stop` is given (the launcher
// is closing) the download under way is given up and no further request is made; the result
// then carries the "stopped" failure, and nobody receives it.
void run_update_check(std::string dos_version, OneShotSender<UpdateCheckResult> sender, StopSignal stop = {});

// The receiving steps on the UI thread: log the errors, keep the launcher and game updates.
void receive_update_check(LauncherState& state, UpdateCheckResult result);

}  // namespace qor
