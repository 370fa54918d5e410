// The native window and its event loop.
#pragma once
#include <filesystem>
#include <optional>

namespace qor {

// Opens the window, runs the launcher until the window closes, and returns the exit status:
// 0 after the window closed, 1 (with "Error: ..." on standard error) when no window could be made.
int run_launcher(const std::filesystem::path& data_dir, const std::optional<std::filesystem::path>& path_argument);

}  // namespace qor
