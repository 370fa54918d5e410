// The release tool's four commands. Each returns lines for the publisher or the reason it
// refused; nothing is written unless the launcher would accept it where it is published.
#pragma once
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qor::release {

// What a command did, and what the publisher should know although it went ahead (only after
// --force turned a refusal into a warning).
struct Report {
  std::string text;
  std::vector<std::string> warnings;
};

using Outcome = std::expected<Report, std::string>;

// Makes the release key pair; a missing folder for the private key is made for its owner only.
Outcome keygen(const std::filesystem::path& private_pem, const std::filesystem::path& public_text);

// Writes the manifest that belongs where `out` is published: "launcher.txt" is the launcher
// manifest, whose files all go to `platform`; "release/manifest.txt" is the game-file manifest,
// which has no platform. Each file is listed under its own file name, with its size and SHA-256.
// `force` lets through what players would ignore (an unknown platform, an old version).
Outcome manifest(const std::string& version, const std::optional<std::string>& platform,
                 const std::filesystem::path& out, const std::vector<std::filesystem::path>& files, bool force);

// Writes the ".sig" beside the manifest. `public_text` names the key text the launcher carries;
// without it, the key built into this tool (the launcher's own).
Outcome sign(const std::filesystem::path& private_pem, const std::filesystem::path& manifest_path,
             const std::optional<std::filesystem::path>& public_text, bool force);

// The launcher's checks: the signature beside the manifest, the manifest's rules for the place
// it is published at, and each listed file beside the manifest by size and SHA-256.
Outcome verify(const std::filesystem::path& manifest_path, const std::optional<std::filesystem::path>& public_text,
               bool force);

}  // namespace qor::release
