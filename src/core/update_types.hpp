// What the update workers hand to the UI thread.
#pragma once
#include "core/channel.hpp"

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qor {

// One FILE/SHA pair of a signed manifest.
struct ManifestEntry {
  std::string platform;  // empty in the game-file manifest
  std::string name;
  std::string sha256;  // 64 lower-case hexadecimal characters
  std::uint64_t size = 0;
  bool operator==(const ManifestEntry&) const = default;
};

// A newer launcher: the launcher manifest's version and its "macos" entry.
struct LauncherUpdate {
  std::string version;
  ManifestEntry entry;
};

// Verified new game files waiting to be put into the game folder, in manifest order.
struct GameUpdate {
  std::string version;
  std::vector<std::pair<std::string, std::string>> files;  // (name, bytes)
};

struct UpdateCheckResult {
  std::vector<std::string> errors;
  std::optional<LauncherUpdate> launcher_update;
  std::optional<GameUpdate> game_update;
};

// Bytes received so far by a download; written by the worker, read by the UI.
using DownloadProgress = std::atomic<std::uint64_t>;

// Why a self-update did not replace the app: the text for the player, and whether the new app was
// judged and refused (too old a macOS, another processor, a faulty Info.plist), which no retry
// can change; then what this Mac lacks for it, in the words of the update line ("needs macOS
// 99.0; this Mac has 12.0"), empty when the app itself is at fault.
struct SelfUpdateFailure {
  std::string text;
  bool not_for_this_mac = false;
  std::string lacking;
};

// The self-update's one result: the app's path (now the new version) or why not.
using SelfUpdateResult = std::expected<std::filesystem::path, SelfUpdateFailure>;

// What the UI thread reads of a self-update under way: its progress and, once, its result.
struct SelfUpdateRun {
  std::shared_ptr<DownloadProgress> progress;
  OneShotReceiver<SelfUpdateResult> result;
};

}  // namespace qor
