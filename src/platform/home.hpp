// The user's home folder.
#pragma once
#include <filesystem>
#include <optional>

namespace qor {

// HOME when set and not empty, else the user database's entry; nothing when neither has one.
std::optional<std::filesystem::path> home_folder();

}  // namespace qor
