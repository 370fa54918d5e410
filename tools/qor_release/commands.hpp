// The release tool's four commands. Each returns a line for the publisher or the reason it
// refused; nothing is written unless the launcher would accept it.
#pragma once
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qor::release {

using Outcome = std::expected<std::string, std::string>;

Outcome keygen(const std::filesystem::path& private_pem, const std::filesystem::path& public_text);

// A launcher manifest when `platform` is given, else a game-file manifest. Each file is listed
// under its own file name, with its size and SHA-256.
Outcome manifest(const std::string& version, const std::optional<std::string>& platform,
                 const std::filesystem::path& out, const std::vector<std::filesystem::path>& files);

// Writes the ".sig" beside the manifest. `public_text` names the key text the launcher carries;
// without it, the key built into this tool (the launcher's own).
Outcome sign(const std::filesystem::path& private_pem, const std::filesystem::path& manifest_path,
             const std::optional<std::filesystem::path>& public_text);

// The launcher's checks: the signature beside the manifest, the manifest's rules, and each
// listed file beside the manifest by size and SHA-256.
Outcome verify(const std::filesystem::path& manifest_path, const std::optional<std::filesystem::path>& public_text);

}  // namespace qor::release
