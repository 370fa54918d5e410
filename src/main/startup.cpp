#include "main/startup.hpp"

#include "core/constants.hpp"
#include "core/data_layout.hpp"
#include "core/interrupted_writes.hpp"
#include "core/version.hpp"
#include "dosbox/locate.hpp"
#include "game/add_copy.hpp"
#include "mac/bundle.hpp"
#include "platform/files.hpp"
#include "platform/flush.hpp"
#include "platform/text.hpp"
#include "platform/thread_priority.hpp"
#include "platform/worker_thread.hpp"
#include "update/app_swap.hpp"
#include "update/update_check.hpp"

#include <fmt/format.h>

namespace qor {

LauncherState new_launcher_state(const std::filesystem::path& data_dir,
                                 const std::optional<std::filesystem::path>& path_argument) {
  std::string status;
  std::error_code ec = make_folders_on_disk(data_dir);
  if (ec) status = fmt::format("Can't make {}: {}", path_text(data_dir), error_text(ec));

  std::filesystem::remove_all(update_folder(data_dir), ec);

  // Before anything is read: what a crash or a full disk left half done is finished or undone.
  if (auto finished = finish_interrupted_writes(data_dir); !finished && status.empty()) status = finished.error();
  // And a self-update's swap by renames cut short between its renames: the app gets its name back.
  if (auto app = find_app_bundle()) (void)put_app_back_under_its_name(*app);

  LoadedSettings loaded = read_settings_file(data_dir);
  Settings settings = std::move(loaded.settings);
  if (is_newer(LAUNCHER_VERSION, settings.launcher_version)) settings.launcher_version = LAUNCHER_VERSION;

  auto emulator = locate_emulator();

  auto [sender, receiver] = make_channel<UpdateCheckResult>();
  // Detached: closing never waits for the network. The worker owns all it uses, its own copy of
  // `dos_version` and the sending end included.
  auto update_check_worker = WorkerThread::start(
      WorkerThread::End::Detached,
      [dos_version = settings.dos_version, sender = std::move(sender)](StopSignal stop) mutable {
        // Nobody waits for the check: it must not take the processor from the window's first
        // frames while it loads and sets up its network libraries.
        lower_this_thread_priority();
        run_update_check(std::move(dos_version), std::move(sender), std::move(stop));
      });

  LauncherState state;
  // Without a thread for it there is no check this run, and nothing waits for its result.
  if (update_check_worker) {
    state.update_check = std::move(receiver);
    state.update_check_worker = std::move(*update_check_worker);
  }
  state.data_dir = data_dir;
  state.settings = std::move(settings);
  set_status(state, status, !status.empty());
  state.emulator = std::move(emulator);

  // The save writes the defaults over a file the reader refused; its bytes go aside first, and
  // while they cannot, the file stays as it is for the next start to try again.
  if (!loaded.rejected || keep_rejected_settings(data_dir, *loaded.rejected)) (void)save_settings(state);

  if (path_argument) set_status(state, add_game_copy(state.data_dir, state.settings, state.emulator, *path_argument));
  return state;
}

}  // namespace qor
