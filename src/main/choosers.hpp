// The system's modal folder and file choosers. Both return nothing when the player cancels.
#pragma once
#include <filesystem>
#include <optional>

namespace qor {

// Folder chooser titled "The folder with GAME.EXE".
std::optional<std::filesystem::path> pick_game_folder();
// File chooser with one filter, "Zip file", admitting .zip and .ZIP.
std::optional<std::filesystem::path> pick_game_zip();

}  // namespace qor
