#include "update/game_update.hpp"

#include "core/data_layout.hpp"
#include "core/version.hpp"
#include "game/known_files.hpp"
#include "platform/file_set.hpp"
#include "platform/files.hpp"

#include <fmt/format.h>

namespace qor {

std::optional<Outcome> apply_game_update(const std::filesystem::path& data_dir, Settings& settings,
                                         std::optional<GameUpdate>& pending, bool emulator_running) {
  if (!pending || emulator_running || !pristine_copy_is_complete(data_dir)) return std::nullopt;
  GameUpdate update = std::move(*pending);
  pending.reset();

  std::filesystem::path folder = game_folder(data_dir);
  auto installed = settings.installed;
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
    return std::unexpected(fmt::format("Couldn't update QOR.COM: {}", placed.error()));
  }
  settings.installed = std::move(installed);
  settings.dos_version = update.version;
  (void)save_settings(data_dir, settings);
  return fmt::format("The Hall program (QOR.COM) is updated to {}.", version_part(update.version));
}

}  // namespace qor
