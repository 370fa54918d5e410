#include "mac/removal.hpp"

#include "mac/bundle.hpp"
#include "platform/exe_path.hpp"
#include "platform/files.hpp"
#include "platform/text.hpp"

#include <fmt/format.h>
#include <system_error>

namespace qor {

namespace {

// Anything at all, a dangling symbolic link included, takes the name.
bool something_is_at(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

}  // namespace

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

void remove_from_this_mac(LauncherState& state, const std::optional<std::filesystem::path>& bundle,
                          const std::optional<std::filesystem::path>& home) {
  std::error_code ec;
  std::filesystem::remove_all(state.data_dir, ec);
  if (ec && something_is_at(state.data_dir)) {
    set_status(state, error_text(ec), true);
    return;
  }
  if (!bundle) {
    state.close_requested = true;
    return;
  }
  if (!home) {
    set_status(state, "no home folder", true);
    return;
  }
  std::string app_name = bundle->filename().string();
  std::filesystem::path destination = bin_destination(*home / ".Trash", app_name);
  std::filesystem::rename(*bundle, destination, ec);
  if (!ec) {
    state.close_requested = true;
    return;
  }
  set_status(state,
             fmt::format("Your game files are removed. Now drag \"{}\" from your Applications folder to the Bin.",
                         to_utf8_lossy(app_name)),
             true);
}

void remove_from_this_mac(LauncherState& state) { remove_from_this_mac(state, find_app_bundle(), home_folder()); }

}  // namespace qor
