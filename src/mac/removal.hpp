// "Remove from this Mac...": the data folder deleted, the app moved to the Bin.
#pragma once
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qor {

// Deletes what the launcher stored in the data folder, then moves this app to the Bin. Success
// means the launcher is to close; a failure is the text for the player.
std::expected<void, std::string> remove_from_this_mac(const std::filesystem::path& data_dir);

// The removal's first step: what the launcher stored in the data folder is deleted. The
// launcher's own folder in Application Support (`default_folder`) goes whole. Any other folder
// (QOR_DATA, the working folder when that is empty) may hold the player's own things too: only
// the launcher's entries in it go (following a link to the real folder), then the folder itself
// if nothing is left in it. The failure text is the system's.
std::expected<void, std::string> delete_launcher_data(const std::filesystem::path& data_dir,
                                                      const std::optional<std::filesystem::path>& default_folder);

// The same with the bundle and the home folder given, as the system would report them.
std::expected<void, std::string> remove_from_this_mac(const std::filesystem::path& data_dir,
                                                      const std::optional<std::filesystem::path>& bundle,
                                                      const std::optional<std::filesystem::path>& home);

// The name the app takes in the Bin on the given try: the app's own name first (counter 1), then
// "{name up to its first .app} {counter}.app" from 2 on.
std::string bin_name(std::string_view app_name, unsigned counter);

// The first of those names free in the Bin folder.
std::filesystem::path bin_destination(const std::filesystem::path& trash, std::string_view app_name);

}  // namespace qor
