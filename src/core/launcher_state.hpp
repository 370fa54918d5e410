// The one state record, owned by the UI thread.
#pragma once
#include "core/channel.hpp"
#include "core/data_layout.hpp"
#include "core/emulator_types.hpp"
#include "core/outcome.hpp"
#include "core/settings.hpp"
#include "core/update_types.hpp"
#include "platform/worker_thread.hpp"

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qor {

struct LauncherState {
  std::optional<OneShotReceiver<UpdateCheckResult>> update_check;
  std::filesystem::path data_dir;
  Settings settings;
  std::string status;
  bool status_is_error = false;
  std::expected<EmulatorPaths, std::string> emulator = std::unexpected(std::string());
  std::optional<SelfUpdateRun> self_update;
  std::optional<LauncherUpdate> launcher_update;
  // Whether the app may replace itself with `launcher_update`: decided when the offer arrives,
  // not on every frame, since the check writes a file beside the app that Spotlight, Launch
  // Services and every FSEvents watcher of /Applications would hear about. Cleared for the rest of
  // the run when the new app turns out to be one this Mac cannot run.
  bool update_in_place = false;
  // Set when the launcher on offer is one this Mac cannot run: refused in this run, or at an
  // earlier start while this Mac is as it was then. It holds why, in the refusal's words ("needs
  // macOS 99.0; this Mac has 12.0"), or nothing when the new app itself was at fault. The line
  // then offers the download page alone, and nothing fetches the app again.
  std::optional<std::string> launcher_refused;
  std::optional<GameUpdate> pending_game_update;
  EmulatorRun emulator_run;

  // Set by actions that end the launcher (removal, relaunch); the frame loop closes the window.
  bool close_requested = false;
  // The self-update worker. It is joined, never abandoned, so the process cannot end while the
  // worker is between moving the old app aside and putting the new one in place.
  WorkerThread self_update_worker;
  // The update check's worker, detached: closing asks it to stop and never waits for it, since a
  // name lookup that hangs cannot be cut short. It owns everything it touches (its copy of the
  // settings' `dos_version`, its client, the sending end of a channel whose other end may be
  // gone), and the process ends without running anything it could still meet at exit.
  WorkerThread update_check_worker;
};

void set_status(LauncherState& state, std::string_view text, bool is_error);

// Shows the outcome on the status line, a failure as an error.
void set_status(LauncherState& state, const Outcome& outcome);

// True while the emulator runs or the launcher replaces itself.
bool is_busy(const LauncherState& state);

// Saves the state's settings into its data folder; the outcome is the caller's to ignore.
std::expected<void, std::string> save_settings(const LauncherState& state);

}  // namespace qor
