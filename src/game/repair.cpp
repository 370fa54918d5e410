#include "game/repair.hpp"

#include "core/data_layout.hpp"
#include "game/add_copy.hpp"
#include "game/dos_files.hpp"
#include "platform/files.hpp"
#include "platform/text.hpp"

namespace qor {

namespace {

std::expected<void, std::string> repair(const std::filesystem::path& data_dir, Settings& settings,
                                        const FoundEmulator& emulator) {
  const auto original = original_folder(data_dir);
  std::vector<std::string> names;
  for (const auto& row : known_game_files()) names.emplace_back(row.name);
  names.emplace_back(DISK_1_NAME);

  // Every pristine file is read before anything is written, so a broken pristine copy leaves
  // the working copy as it was.
  GameFileSet files;
  for (const auto& name : names) {
    const auto path = original / name;
    auto content = read_file(path, MAX_GAME_FILE_BYTES);
    if (!content) return std::unexpected(path_text(path) + ": " + content.error());
    files.insert_or_assign(name, std::move(*content));
  }
  if (auto written = write_file_set(game_folder(data_dir), files); !written) return written;
  return write_dos_files(data_dir, settings, emulator, true);
}

}  // namespace

Outcome repair_game_files(const std::filesystem::path& data_dir, Settings& settings, const FoundEmulator& emulator) {
  if (auto repaired = repair(data_dir, settings, emulator); !repaired) return std::unexpected(repaired.error());
  return std::string("Game files put back as you added them.");
}

}  // namespace qor
