#include "mac/removal.hpp"

#include "mac/bundle.hpp"
#include "mac/trash.hpp"

#include "core/data_layout.hpp"
#include "platform/home.hpp"
#include "platform/files.hpp"
#include "platform/text.hpp"

#include <fmt/format.h>
#include <system_error>
#include <vector>

namespace qor {

namespace {

// Anything at all, a dangling symbolic link included, takes the name.
bool something_is_at(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

namespace fs = std::filesystem;

// Deletes a tree; a failure counts only if something is left.
std::expected<void, std::string> delete_tree(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
  if (ec && something_is_at(path)) return std::unexpected(error_text(ec));
  return {};
}

}  // namespace

std::expected<void, std::string> delete_launcher_data(const fs::path& data_dir,
                                                      const std::optional<fs::path>& default_folder) {
  std::error_code ec;
  // An empty QOR_DATA means the working folder.
  fs::path folder = data_dir.empty() ? fs::current_path(ec) : data_dir;
  if (ec) return std::unexpected(error_text(ec));
  fs::file_status status = fs::symlink_status(folder, ec);
  // Nothing there (a path below a file cannot hold anything either): nothing to delete.
  if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) return {};
  if (ec) return std::unexpected(error_text(ec));
  if (!fs::exists(status)) return {};
  const bool is_link = fs::is_symlink(status);

  // The launcher's own folder in Application Support holds nothing but what it stored.
  if (default_folder && !is_link && fs::equivalent(folder, *default_folder, ec)) return delete_tree(folder);

  // Any other folder: the launcher's entries in it, in the real folder a link leads to.
  fs::path real = fs::canonical(folder, ec);
  if (ec) {
    // A link that leads nowhere: nothing stored behind it. Anything else that cannot be resolved
    // is the system's to explain.
    std::error_code followed;
    if (is_link && !fs::exists(fs::status(folder, followed))) return {};
    return std::unexpected(error_text(ec));
  }
  if (!fs::is_directory(real, ec)) return std::unexpected(error_text(std::make_error_code(std::errc::not_a_directory)));
  std::vector<fs::path> own;
  for (fs::directory_iterator it(real, ec), end; !ec && it != end; it.increment(ec)) {
    if (is_launcher_data_name(it->path().filename().native())) own.push_back(it->path());
  }
  if (ec) return std::unexpected(error_text(ec));
  for (const auto& entry : own) {
    // A link among them ("game" leading elsewhere) goes itself; what it leads to stays.
    if (auto deleted = delete_tree(entry); !deleted) return deleted;
  }

  // Then the folder itself, only if nothing of the player's is left in it.
  if (!fs::remove(real, ec)) {
    if (ec == std::errc::directory_not_empty || ec == std::errc::file_exists) return {};
    if (ec) return std::unexpected(error_text(ec));
  }
  if (is_link) {
    fs::remove(folder, ec);  // the link to it, which now leads nowhere
    if (ec) return std::unexpected(error_text(ec));
  }
  return {};
}

std::string bin_name(std::string_view app_name, unsigned counter) {
  if (counter <= 1) return std::string(app_name);
  std::string_view stem = app_name.substr(0, app_name.find(".app"));
  return fmt::format("{} {}.app", stem, counter);
}

std::filesystem::path bin_destination(const std::filesystem::path& trash, std::string_view app_name) {
  for (unsigned counter = 1;; ++counter) {
    std::filesystem::path candidate = trash / bin_name(app_name, counter);
    if (!something_is_at(candidate)) return candidate;
  }
}

bool rename_into_bin(const std::filesystem::path& item, const std::filesystem::path& home) {
  std::filesystem::path destination = bin_destination(home / ".Trash", item.filename().string());
  std::error_code ec;
  std::filesystem::rename(item, destination, ec);
  return !ec;
}

std::expected<void, std::string> remove_from_this_mac(const std::filesystem::path& data_dir,
                                                      const std::optional<std::filesystem::path>& bundle,
                                                      const std::optional<std::filesystem::path>& home) {
  std::optional<std::filesystem::path> default_folder;
  if (home) default_folder = default_data_folder(*home);
  if (auto deleted = delete_launcher_data(data_dir, default_folder); !deleted) return deleted;
  // Not run from an app bundle: there is no app to move.
  if (!bundle) return {};
  if (!home) return std::unexpected(std::string("no home folder"));
  if (move_to_bin(*bundle, *home)) return {};
  const std::string app_name = bundle->filename().string();
  return std::unexpected(
      fmt::format("Your game files are removed. Now drag \"{}\" from your Applications folder to the Bin.",
                  to_utf8_lossy(app_name)));
}

std::expected<void, std::string> remove_from_this_mac(const std::filesystem::path& data_dir) {
  return remove_from_this_mac(data_dir, find_app_bundle(), home_folder());
}

}  // namespace qor
