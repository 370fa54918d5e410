// Where the running app bundle is and whether it may replace itself.
#pragma once
#include <filesystem>
#include <optional>

namespace qor {

std::optional<std::filesystem::path> find_app_bundle();
bool can_update_in_place();

// The executable's path walked outward (starting with the path itself) to the first component
// whose name ends in ".app". The path is taken as it comes: nothing is resolved or normalised.
std::optional<std::filesystem::path> find_app_bundle(const std::filesystem::path& executable);

// Whether the bundle at `bundle` may replace itself: not translocated, not on a mounted volume,
// and the folder holding it accepts a new file.
bool can_update_in_place(const std::filesystem::path& bundle);

// The folder that holds the app, or nothing when the path has none.
std::optional<std::filesystem::path> app_parent_folder(const std::filesystem::path& app);

}  // namespace qor
