#include "main/startup.hpp"

#include "core/constants.hpp"
#include "core/data_layout.hpp"
#include "core/interrupted_writes.hpp"
#include "core/version.hpp"
#include "dosbox/locate.hpp"
#include "game/add_copy.hpp"
#include "platform/files.hpp"
#include "platform/text.hpp"
#include "platform/thread_priority.hpp"
#include "update/update_check.hpp"

#include <fmt/format.h>
#include <thread>

namespace qor {

LauncherState new_launcher_state(const std::filesystem::path& data_dir,
                                 const std::optional<std::filesystem::path>& path_argument) {
  std::string status;
  std::error_code ec;
  std::filesystem::create_directories(data_dir, ec);
  if (ec) status = fmt::format("Can't make {}: {}", path_text(data_dir), error_text(ec));

  std::filesystem::remove_all(update_folder(data_dir), ec);

  // Before anything is read: what a crash or a full disk left half done is finished or undone.
  if (auto finished = finish_interrupted_writes(data_dir); !finished && status.empty()) status = finished.error();

  Settings settings = load_settings(data_dir);
  if (is_newer(LAUNCHER_VERSION, settings.launcher_version)) settings.launcher_version = LAUNCHER_VERSION;

  auto emulator = locate_emulator();

  auto [sender, receiver] = make_channel<UpdateCheckResult>();
  std::jthread update_check_worker(
      [](std::stop_token stop, std::string dos_version, OneShotSender<UpdateCheckResult> sender) {
        // Nobody waits for the check: it must not take the processor from the window's first
        // frames while it loads and sets up its network libraries.
        lower_this_thread_priority();
        run_update_check(stop, std::move(dos_version), std::move(sender));
      },
      settings.dos_version, std::move(sender));

  LauncherState state;
  state.update_check = std::move(receiver);
  state.update_check_worker = std::move(update_check_worker);
  state.data_dir = data_dir;
  state.settings = std::move(settings);
  set_status(state, status, !status.empty());
  state.emulator = std::move(emulator);

  (void)save_settings(state);

  if (path_argument) set_status(state, add_game_copy(state.data_dir, state.settings, state.emulator, *path_argument));
  return state;
}

}  // namespace qor
