// Reading the player's copy of the game out of a .zip.
#pragma once
#include "game/game_copy.hpp"

#include <expected>
#include <filesystem>
#include <string>

namespace qor {

// The known files beside the archive's shortest GAME.EXE entry, keyed by their upper-cased
// names. "/" and "\" both separate folders in an entry's name, as archivers on either system
// write them. The archive is closed on every path.
std::expected<GameFileSet, std::string> read_game_zip(const std::filesystem::path& archive);
std::expected<GameCopy, std::string> read_game_zip_copy(const std::filesystem::path& archive);

}  // namespace qor
