// Taking the player's copy of the game from a folder or a .zip.
#pragma once
#include "core/launcher_state.hpp"
#include "game/known_files.hpp"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace qor {

// Finds, reads, checks and writes the copy; the outcome goes to the status line.
void add_game_copy(LauncherState& state, const std::filesystem::path& path);

std::optional<std::filesystem::path> find_game_folder(const std::filesystem::path& folder, int depth);
std::expected<GameFileSet, std::string> read_game_folder(const std::filesystem::path& folder);
std::expected<GameFileSet, std::string> read_game_zip(const std::filesystem::path& archive);
std::expected<void, std::string> write_file_set(const std::filesystem::path& folder, const GameFileSet& files);

}  // namespace qor
