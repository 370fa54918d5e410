// The launcher replacing itself with a newer version.
#pragma once
#include "core/channel.hpp"
#include "core/update_types.hpp"
#include "platform/stop_signal.hpp"
#include "platform/worker_thread.hpp"
#include "update/download.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qor {

// Worker thread body: sends exactly one result, then returns.
void run_self_update(std::filesystem::path data_dir, LauncherUpdate update, std::shared_ptr<DownloadProgress> progress,
                     OneShotSender<SelfUpdateResult> sender);

// What the UI thread does with the self-update's one result: start the new app on success. The
// value means the launcher ends; the error is the text for the status line. `closing`: the window
// was asked to close while it ran, and the launcher then ends without starting the new app.
std::expected<void, std::string> receive_self_update(SelfUpdateResult result, bool closing);

// The window's close button. With no self-update running the window may close at once. While
// one runs, it is asked to stop and the window stays, still showing its progress, until its
// result arrives and ends the launcher: during the download that is at once (nothing on disk
// has changed yet); once the work folder and the app are being changed, only when it is done.
bool window_may_close(bool self_update_running, WorkerThread& self_update_worker);

// Starts the app at `app` (now the new version); the error is the text for the status line.
std::expected<void, std::string> relaunch(const std::filesystem::path& app);

// What the self-update takes from its surroundings. The defaults are the real ones; tests give
// an app bundle of their own (the test program does not run from one) and shorter time limits.
struct SelfUpdateSetup {
  UpdateClient client;
  std::function<std::optional<std::filesystem::path>()> find_app;
};
SelfUpdateSetup default_self_update_setup();

// A self-update under way: the worker replacing the app, and what the UI thread reads of it. The
// worker is joined, never abandoned (going away asks it to stop and waits), so the process cannot
// end while it is between moving the old app aside and putting the new one in place.
struct SelfUpdateStart {
  SelfUpdateRun run;
  WorkerThread worker;  // last, so it is joined before the receiving end goes
};

// "Update now": starts the worker replacing the app with `update`. The error is the text for the
// status line when no thread can be started.
std::expected<SelfUpdateStart, std::string> start_self_update(std::filesystem::path data_dir, LauncherUpdate update,
                                                              SelfUpdateSetup setup = default_self_update_setup());
// `stop` gives up the download, and the task with it, as long as nothing on disk has changed.
void run_self_update(std::filesystem::path data_dir, LauncherUpdate update, std::shared_ptr<DownloadProgress> progress,
                     OneShotSender<SelfUpdateResult> sender, SelfUpdateSetup setup, StopSignal stop = {});

// The update line's figures: received bytes x 100 / size in whole numbers, a size of 0 counting
// as 1; and the running line "Updating the launcher to {}... {}%".
std::uint64_t self_update_percent(std::uint64_t received, std::uint64_t size);
std::string self_update_running_text(const LauncherUpdate& update, std::uint64_t received);
// "New launcher {} is ready."
std::string launcher_ready_text(const LauncherUpdate& update);
// "New launcher {} {}.": one this Mac cannot run, with what it lacks ("needs macOS 99.0; this
// Mac has 12.0").
std::string launcher_refused_text(const LauncherUpdate& update, std::string_view lacking);
// The download page offered when the app may not replace itself.
std::string launcher_download_page();

}  // namespace qor
