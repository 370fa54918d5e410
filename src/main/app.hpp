// The native window and its event loop.
#pragma once
#include <filesystem>
#include <optional>

namespace qor {

class LauncherInstance;

// Opens the window, runs the launcher until the window closes, and returns the exit status:
// 0 after the window closed, 1 (with "Error: ..." on standard error) when no window could be made.
// `instance`, when this launcher holds its data folder, brings the requests of later starts:
// the window comes to the front and adds their path as if it had been dropped.
int run_launcher(const std::filesystem::path& data_dir, const std::optional<std::filesystem::path>& path_argument,
                 LauncherInstance* instance = nullptr);

}  // namespace qor
