// The names the self-update keeps beside the app, and the app put back under its own name when
// a swap by renames was cut short.
#pragma once
#include <filesystem>

namespace qor {

// "{folder}/.{name}.new": where the new app is copied before it takes the app's place (and where
// the old app is afterwards, until it is deleted).
std::filesystem::path new_app_copy(const std::filesystem::path& app);
// "{folder}/.{name}.old": where the old app waits while the two trade places by renames.
std::filesystem::path old_app_copy(const std::filesystem::path& app);

// The app's own path, for a path that may be one of the two names above (an app started from
// the Dock after a crash runs from wherever its bundle is now).
std::filesystem::path app_own_path(const std::filesystem::path& running);

// Where the app's own name is missing, a swap by renames stopped between its first two renames:
// the old app is whole under `.{name}.old` and goes back under its name. The new copy is never
// put there instead: nothing on the disk tells a copy that was flushed whole from one a crash
// cut short. Returns the app's path afterwards (`running` when nothing could be done).
std::filesystem::path put_app_back_under_its_name(const std::filesystem::path& running);

}  // namespace qor
