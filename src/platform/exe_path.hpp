// The running executable's own path, as the system reports it.
#pragma once
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace qor {

// The failure text is the system's error text.
std::expected<std::filesystem::path, std::string> executable_path();

// The user's home folder: HOME when set and not empty, else the user database's entry.
std::optional<std::filesystem::path> home_folder();

}  // namespace qor
