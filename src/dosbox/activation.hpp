// Letting the emulator's window come to the front when it starts.
#pragma once
#include <filesystem>

namespace qor {

// Called just before the emulator at `emulator_exe` (an absolute path) is started, on the main
// thread. On macOS 14 and later, where an app may come to the front only when the active one
// lets it, the launcher lets the emulator's app do so; elsewhere, and for an emulator that is
// not inside an app bundle, nothing happens.
void let_emulator_come_forward(const std::filesystem::path& emulator_exe);

}  // namespace qor
