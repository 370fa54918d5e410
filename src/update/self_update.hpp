// The launcher replacing itself with a newer version.
#pragma once
#include "core/channel.hpp"
#include "core/launcher_state.hpp"
#include "core/update_types.hpp"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace qor {

// "Update now": clears the status line, starts the worker and sets `self_update`.
void start_self_update(LauncherState& state);

// Worker thread body: sends exactly one result, then returns.
void run_self_update(std::filesystem::path data_dir, LauncherUpdate update, std::shared_ptr<DownloadProgress> progress,
                     OneShotSender<SelfUpdateResult> sender);

// The receiving steps on the UI thread: relaunch on success, the error on the status line.
void receive_self_update(LauncherState& state, SelfUpdateResult result);

// Starts the app at `app` (now the new version) and asks the window to close.
void relaunch(LauncherState& state, const std::filesystem::path& app);

}  // namespace qor
