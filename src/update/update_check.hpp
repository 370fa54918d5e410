// The background check for a newer launcher and newer game files, and what the UI thread
// does with its one result.
#pragma once
#include "core/channel.hpp"
#include "core/update_types.hpp"
#include "platform/stop_signal.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace qor {

// Worker thread body: sends exactly one result, then returns. Once `stop` is given (the launcher
// is closing) the download under way is given up and no further request is made; the result
// then carries the "stopped" failure, and nobody receives it.
void run_update_check(std::string dos_version, OneShotSender<UpdateCheckResult> sender, StopSignal stop = {});

// What a check found, for the screens to offer and to install.
struct UpdatesFound {
  std::optional<LauncherUpdate> launcher_update;
  std::optional<GameUpdate> game_update;
};

// The receiving step on the UI thread: logs the check's errors in `data_dir`'s "update.log" and
// hands back what it found.
UpdatesFound receive_update_check(const std::filesystem::path& data_dir, UpdateCheckResult result);

}  // namespace qor
