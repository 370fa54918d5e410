// Where the emulator is, and the one run the launcher watches.
#pragma once
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

namespace qor {

struct EmulatorPaths {
  std::filesystem::path dosbox_exe;
  std::filesystem::path files_dir;
};

// The emulator found at start-up, or the player's text for why there is none.
using FoundEmulator = std::expected<EmulatorPaths, std::string>;

// Empty, or the running emulator's process.
struct EmulatorRun {
  std::optional<pid_t> child;
  bool active() const { return child.has_value(); }
};

}  // namespace qor
