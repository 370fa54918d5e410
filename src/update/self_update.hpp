// The launcher replacing itself with a newer version.
#pragma once
#include "core/channel.hpp"
#include "core/launcher_state.hpp"
#include "core/update_types.hpp"
#include "platform/stop_signal.hpp"
#include "update/download.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qor {

// "Update now": clears the status line, starts the worker and sets `self_update`.
void start_self_update(LauncherState& state);

// Worker thread body: sends exactly one result, then returns.
void run_self_update(std::filesystem::path data_dir, LauncherUpdate update, std::shared_ptr<DownloadProgress> progress,
                     OneShotSender<SelfUpdateResult> sender);

// The receiving steps on the UI thread: relaunch on success, the error on the status line; after
// the window was asked to close, neither: the launcher ends.
void receive_self_update(LauncherState& state, SelfUpdateResult result);

// The window's close button. With no self-update running the window may close at once. While
// one runs, it is asked to stop and the window stays, still showing its progress, until its
// result arrives and ends the launcher: during the download that is at once (nothing on disk
// has changed yet); once the work folder and the app are being changed, only when it is done.
bool window_may_close(LauncherState& state);

// Starts the app at `app` (now the new version) and asks the window to close.
void relaunch(LauncherState& state, const std::filesystem::path& app);

// What the self-update takes from its surroundings. The defaults are the real ones; tests give
// an app bundle of their own (the test program does not run from one) and shorter time limits.
struct SelfUpdateSetup {
  UpdateClient client;
  std::function<std::optional<std::filesystem::path>()> find_app;
};
SelfUpdateSetup default_self_update_setup();

void start_self_update(LauncherState& state, SelfUpdateSetup setup);
// `stop` gives up the download, and the task with it, as long as nothing on disk has changed.
void run_self_update(std::filesystem::path data_dir, LauncherUpdate update, std::shared_ptr<DownloadProgress> progress,
                     OneShotSender<SelfUpdateResult> sender, SelfUpdateSetup setup, StopSignal stop = {});

// The update line's figures: received bytes x 100 / size in whole numbers, a size of 0 counting
// as 1; and the running line "Updating the launcher to {}... {}%".
std::uint64_t self_update_percent(std::uint64_t received, std::uint64_t size);
std::string self_update_running_text(const LauncherUpdate& update, std::uint64_t received);
// "New launcher {} is ready."
std::string launcher_ready_text(const LauncherUpdate& update);
// The download page offered when the app may not replace itself.
std::string launcher_download_page();

}  // namespace qor
