#include "update/update_check.hpp"

#include "core/constants.hpp"
#include "core/version.hpp"
#include "update/digest.hpp"
#include "update/fetch_manifest.hpp"
#include "update/update_log.hpp"

#include <fmt/format.h>

#include <exception>
#include <optional>
#include <string_view>

namespace qor {

namespace {

// The manifest at `path` when it is published, verified and newer than `current`; a failure to
// fetch it goes to the result's errors.
std::optional<Manifest> fetch_newer_manifest(const UpdateClient& client, std::string_view path, std::string_view header,
                                             std::string_view current, UpdateCheckResult& result, StopSignal stop) {
  auto fetch = fetch_manifest(client, path, header, stop);
  if (auto* failed = std::get_if<ManifestFetch::Failed>(&fetch.outcome)) {
    result.errors.push_back(std::move(failed->text));
    return std::nullopt;
  }
  auto* found = std::get_if<ManifestFetch::Found>(&fetch.outcome);
  if (!found || !is_newer(found->manifest.version, current)) return std::nullopt;
  return std::move(found->manifest);
}

void check_launcher(const UpdateClient& client, UpdateCheckResult& result, StopSignal stop) {
  auto manifest = fetch_newer_manifest(client, LAUNCHER_MANIFEST_PATH, LAUNCHER_MANIFEST_HEADER, LAUNCHER_VERSION,
                                       result, stop);
  if (!manifest) return;
  for (const auto& entry : manifest->entries) {
    if (entry.platform == UPDATE_PLATFORM) {
      result.launcher_update = LauncherUpdate{manifest->version, entry};
      return;
    }
  }
  result.errors.push_back(fmt::format("launcher {} has nothing for {}", manifest->version, UPDATE_PLATFORM));
}

void check_game_files(const UpdateClient& client, const std::string& dos_version, UpdateCheckResult& result,
                      StopSignal stop) {
  auto manifest = fetch_newer_manifest(client, GAME_MANIFEST_PATH, GAME_MANIFEST_HEADER, dos_version, result, stop);
  if (!manifest) return;

  GameUpdate update{manifest->version, {}};
  bool complete = true;
  for (const auto& entry : manifest->entries) {
    std::string path = "release/" + entry.name;
    auto bytes = download(client, path, entry.size, nullptr, stop);
    if (!bytes) {
      result.errors.push_back(std::move(bytes.error().text));
      complete = false;
      // Stopped: the files after this one are not asked for.
      if (stop.stop_requested()) break;
      continue;
    }
    if (!matches_entry(*bytes, entry)) {
      result.errors.push_back(fmt::format("release/{}: doesn't match the manifest", entry.name));
      complete = false;
      continue;
    }
    // Once one file is bad the update is dropped, so holding on to the rest would only cost memory.
    if (complete) update.files.emplace_back(entry.name, std::move(*bytes));
  }
  if (complete) result.game_update = std::move(update);
}

}  // namespace

void run_update_check(std::string dos_version, OneShotSender<UpdateCheckResult> sender, StopSignal stop) {
  UpdateCheckResult result;
  try {
    UpdateClient client = make_update_client();
    check_launcher(client, result, stop);
    // Stopped during the first manifest: the second is not asked for.
    if (!stop.stop_requested()) check_game_files(client, dos_version, result, stop);
  } catch (const std::exception& e) {
    // Out of memory is the only way here; the UI thread still gets its one message.
    result.errors.push_back(fmt::format("update check: {}", e.what()));
    result.game_update.reset();
  } catch (...) {
    result.errors.push_back("update check: stopped by an unexpected failure");
    result.game_update.reset();
  }
  sender.send(std::move(result));
}

UpdatesFound receive_update_check(const std::filesystem::path& data_dir, UpdateCheckResult result) {
  if (!result.errors.empty()) append_update_log(data_dir, result.errors);
  return UpdatesFound{std::move(result.launcher_update), std::move(result.game_update)};
}

}  // namespace qor
