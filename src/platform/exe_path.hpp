// The running executable's own path, as the system reports it.
#pragma once
#include <expected>
#include <filesystem>
#include <string>

namespace qor {

// The failure text is the system's error text.
std::expected<std::filesystem::path, std::string> executable_path();

}  // namespace qor
