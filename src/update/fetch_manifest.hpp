// Downloading one signed manifest and deciding what it is worth.
#pragma once
#include "update/download.hpp"
#include "update/manifest.hpp"

#include <string>
#include <string_view>
#include <variant>

namespace qor {

struct ManifestFetch {
  struct NotPublished {};
  struct Failed {
    std::string text;
  };
  struct Found {
    Manifest manifest;
  };
  std::variant<NotPublished, Failed, Found> outcome;
};

inline constexpr std::uint64_t MANIFEST_LIMIT = 16384;
inline constexpr std::uint64_t SIGNATURE_LIMIT = 1024;

// The signature's path: the manifest's with ".txt" replaced by ".sig".
std::string signature_path(std::string_view manifest_path);

// Downloads the manifest and its signature, checks the signature over the exact bytes, then
// parses. A manifest that is not on the server (404) is NotPublished; a missing signature is not.
// A stop given through `stop` gives the downloads up (a failure "{path}: stopped").
ManifestFetch fetch_manifest(const UpdateClient& client, std::string_view path, std::string_view header,
                             StopSignal stop = {});

}  // namespace qor
