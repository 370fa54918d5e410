#include "core/version.hpp"
#include "game/known_files.hpp"
#include "platform/files.hpp"
#include "update/update_check.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>

namespace qor {

namespace {

// Writes "{name}.NEW" beside the file and renames it over the file, so the game folder never
// holds a half-written file under its real name.
std::expected<void, std::string> put_in_place(const std::filesystem::path& folder, const std::string& name,
                                              const std::string& bytes) {
  std::filesystem::path target = folder / name;
  std::filesystem::path temporary = folder / (name + ".NEW");
  if (auto written = write_file(temporary, bytes); !written) return written;
  if (std::rename(temporary.c_str(), target.c_str()) != 0) {
    std::string why = errno_text(errno);
    std::remove(temporary.c_str());
    return std::unexpected(why);
  }
  return {};
}

}  // namespace

void apply_game_update(LauncherState& state) {
  if (!state.pending_game_update || state.emulator_run.active() || !pristine_copy_is_complete(state.data_dir))
    return;
  GameUpdate update = std::move(*state.pending_game_update);
  state.pending_game_update.reset();

  std::filesystem::path folder = game_folder(state.data_dir);
  auto installed = state.settings.installed;
  for (const auto& [name, bytes] : update.files) {
    auto current = read_file(folder / name);
    if (!current || *current != bytes) {
      if (auto placed = put_in_place(folder, name, bytes); !placed) {
        set_status(state, fmt::format("Couldn't update QOR.COM: {}: {}", name, placed.error()), true);
        return;
      }
    }
    installed[name] = md5_hex(bytes);
  }
  state.settings.installed = std::move(installed);
  state.settings.dos_version = update.version;
  (void)save_settings(state);
  set_status(state, fmt::format("The Hall program (QOR.COM) is updated to {}.", version_part(update.version)), false);
}

}  // namespace qor
