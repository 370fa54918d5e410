// Where the running app bundle is and whether it may replace itself.
#pragma once
#include <filesystem>
#include <optional>

namespace qor {

std::optional<std::filesystem::path> find_app_bundle();
bool can_update_in_place();

}  // namespace qor
