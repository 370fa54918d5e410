// Where the emulator is, and the one run the launcher watches.
#pragma once
#include <filesystem>
#include <optional>
#include <sys/types.h>

namespace qor {

struct EmulatorPaths {
  std::filesystem::path dosbox_exe;
  std::filesystem::path files_dir;
};

// Empty, or the running emulator's process.
struct EmulatorRun {
  std::optional<pid_t> child;
  bool active() const { return child.has_value(); }
};

}  // namespace qor
