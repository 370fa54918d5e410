// The two signed manifests: their text format and its parser.
#pragma once
#include "core/update_types.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qor {

inline constexpr std::string_view LAUNCHER_MANIFEST_PATH = "launcher.txt";
inline constexpr std::string_view LAUNCHER_MANIFEST_HEADER = "QORLAUNCH 1";
inline constexpr std::string_view GAME_MANIFEST_PATH = "release/manifest.txt";
inline constexpr std::string_view GAME_MANIFEST_HEADER = "QORUPD 1";

struct Manifest {
  std::string version;  // exactly as written, tag after "-" included
  std::vector<ManifestEntry> entries;
  bool operator==(const Manifest&) const = default;
};

// A file name a manifest may carry: not empty, no leading ".", only ASCII letters, digits,
// ".", "_" and "-". Such a name never leaves the folder it is joined to.
bool is_valid_manifest_name(std::string_view name);

// Decimal digits with an optional leading "+", fitting in 64 bits.
std::optional<std::uint64_t> parse_manifest_size(std::string_view text);

// The manifest in `text` under `header` ("QORLAUNCH 1" or "QORUPD 1"), or nothing when any
// rule of the format is broken.
std::optional<Manifest> parse_manifest(std::string_view text, std::string_view header);

// The text that parse_manifest reads back as this manifest (the release tool writes it).
std::string manifest_text(const Manifest& manifest, std::string_view header);

}  // namespace qor
