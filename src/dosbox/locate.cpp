#include "dosbox/locate.hpp"

#include "platform/environment.hpp"
#include "platform/exe_path.hpp"
#include "platform/files.hpp"
#include "platform/text.hpp"

#include <cstdlib>
#include <fmt/format.h>

namespace qor {

std::expected<EmulatorPaths, std::string> locate_emulator_at(
    const std::expected<std::filesystem::path, std::string>& executable, const EnvironmentLookup& environment) {
  if (!executable) return std::unexpected(executable.error());

  // Inside an app bundle the executable sits in Contents/MacOS and the resources one level up.
  // The ".." stays in the path: resolving it would follow symbolic links the player made.
  const std::filesystem::path exe_folder = executable->parent_path();
  const std::filesystem::path candidate = exe_folder / "../Resources";
  const std::filesystem::path base = qor::is_directory(candidate / "files") ? candidate : exe_folder;

  EmulatorPaths paths;
  if (auto dosbox = environment("QOR_DOSBOX")) {
    paths.dosbox_exe = std::filesystem::path(*dosbox);
  } else {
    paths.dosbox_exe = base / "dosbox/DOSBox Staging.app/Contents/MacOS/dosbox";
  }
  if (auto files = environment("QOR_FILES")) {
    paths.files_dir = std::filesystem::path(*files);
  } else {
    paths.files_dir = base / "files";
  }

  if (!qor::is_regular_file(paths.dosbox_exe)) {
    return std::unexpected(
        fmt::format("DOSBox is missing ({}). Please download QOR Varnholt again.", path_text(paths.dosbox_exe)));
  }
  return paths;
}

std::expected<EmulatorPaths, std::string> locate_emulator() {
  return locate_emulator_at(executable_path(), environment_variable);
}

}  // namespace qor
