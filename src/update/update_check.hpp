// The background check for a newer launcher and newer game files, and what the UI thread
// does with its one result.
#pragma once
#include "core/channel.hpp"
#include "core/launcher_state.hpp"
#include "core/update_types.hpp"

#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

namespace qor {

// Worker thread body: sends exactly one result, then returns.
void run_update_check(std::string dos_version, OneShotSender<UpdateCheckResult> sender);
// The same, giving up its downloads once a stop is requested (the launcher is closing): the
// result then carries their "stopped" failures, and nobody receives it.
void run_update_check(std::stop_token stop, std::string dos_version, OneShotSender<UpdateCheckResult> sender);

// The receiving steps on the UI thread: log the errors, keep the launcher and game updates.
void receive_update_check(LauncherState& state, UpdateCheckResult result);

void append_update_log(const std::filesystem::path& data_dir, const std::vector<std::string>& errors);

// Called every frame: installs a pending game update once the emulator is not running and the
// pristine copy is complete.
void apply_game_update(LauncherState& state);

}  // namespace qor
