#include "update/game_update.hpp"

#include "core/data_layout.hpp"
#include "core/version.hpp"
#include "game/known_files.hpp"
#include "platform/file_set.hpp"
#include "platform/files.hpp"

#include <fmt/format.h>

namespace qor {

void apply_game_update(LauncherState& state) {
  if (!state.pending_game_update || state.emulator_run.active() || !pristine_copy_is_complete(state.data_dir)) return;
  GameUpdate update = std::move(*state.pending_game_update);
  state.pending_game_update.reset();

  std::filesystem::path folder = game_folder(state.data_dir);
  auto installed = state.settings.installed;
  FileContents changed;
  for (const auto& [name, bytes] : update.files) {
    // A file that already holds the new bytes keeps its time stamp; one bigger than them cannot.
    auto current = read_file(folder / name, bytes.size());
    if (!current || *current != bytes) changed.insert_or_assign(name, bytes);
    installed[name] = md5_hex(bytes);
  }
  // All the new files go in together or, if one cannot be written, none of them: the game
  // folder never runs a new lobby program beside old companions.
  if (auto placed = replace_files(folder, changed); !placed) {
    set_status(state, fmt::format("Couldn't update QOR.COM: {}", placed.error()), true);
    return;
  }
  state.settings.installed = std::move(installed);
  state.settings.dos_version = update.version;
  (void)save_settings(state);
  set_status(state, fmt::format("The Hall program (QOR.COM) is updated to {}.", version_part(update.version)), false);
}

}  // namespace qor
