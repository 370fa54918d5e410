// The names the self-update keeps beside the app, and the app put back under its own name when
// a swap by renames was cut short.
#pragma once
#include <filesystem>

namespace qor {

// "{folder}/.{name}.new": where the new app is copied before it takes the app's place (and where
// the old app is afterwards, until it is deleted). From `number` 2 on "{folder}/.{name}.new-{number}".
std::filesystem::path new_app_copy(const std::filesystem::path& app, unsigned number = 1);
// "{folder}/.{name}.old": where the old app waits while the two trade places by renames. From
// `number` 2 on "{folder}/.{name}.old-{number}".
std::filesystem::path old_app_copy(const std::filesystem::path& app, unsigned number = 1);

// The new and the old copy of one update: both names share their number.
struct AppCopies {
  std::filesystem::path new_copy;
  std::filesystem::path old_copy;
};

// Deletes what it can of the copies earlier updates left beside the app, then names the first
// pair of copies that is free: the plain names unless something this user cannot delete holds
// one of them (a copy another user of the Mac left, say), then ".new-2" and ".old-2", and so on.
AppCopies free_app_copies(const std::filesystem::path& app);

// The app's own path, for a path that may be one of the copies above (an app started from the
// Dock after a crash runs from wherever its bundle is now).
std::filesystem::path app_own_path(const std::filesystem::path& running);

// Where the app's own name is missing, a swap by renames stopped between its first two renames:
// the old app is whole under its old copy's name and goes back under its name. That is the copy
// the launcher runs from, or the one paired with the new copy it runs from; else the first old
// copy that can be moved. The new copy is never put there instead: nothing on the disk tells a
// copy that was flushed whole from one a crash cut short. Returns the app's path afterwards
// (`running` when nothing could be done).
std::filesystem::path put_app_back_under_its_name(const std::filesystem::path& running);

}  // namespace qor
