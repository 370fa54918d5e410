// Taking the player's copy of the game from a folder or a .zip.
#pragma once
#include "core/emulator_types.hpp"
#include "core/outcome.hpp"
#include "core/settings.hpp"
#include "game/game_copy.hpp"
#include "game/known_files.hpp"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qor {

// DISK.1 for a copy that has none: the digit 1, CR, LF and the DOS end-of-file mark.
inline constexpr std::string_view DEFAULT_DISK_1 = "1\r\n\x1a";

// Finds, reads, checks and writes the copy into the data folder, then the DOS-side files with
// force (game/dos_files.hpp), and gives the notice for the player. Nothing is written before the
// copy has passed its check.
Outcome add_game_copy(const std::filesystem::path& data_dir, Settings& settings, const FoundEmulator& emulator,
                      const std::filesystem::path& path);

// The folder that directly holds GAME.EXE (any case), searching `depth` levels of subfolders
// below `folder`, each folder's entries before its subfolders, in the file system's order.
std::optional<std::filesystem::path> find_game_folder(const std::filesystem::path& folder, int depth);

// The known files directly inside the folder, keyed by their upper-cased names.
std::expected<GameFileSet, std::string> read_game_folder(const std::filesystem::path& folder);
std::expected<GameCopy, std::string> read_game_folder_copy(const std::filesystem::path& folder);

// Exactly the 29 table files and one DISK.1, the copy's own or the default: what is written.
GameFileViews game_copy_files(const GameFileViews& files);

// Writes a checked copy twice into the data folder: "original" replaced whole, then the game
// folder's files (platform/file_set.hpp). The game folder never holds a newer copy than
// "original"; when the game folder fails, the new "original" stays.
std::expected<void, std::string> write_game_copy(const std::filesystem::path& data_dir, const GameFileViews& files);

// Creates the folder and puts every file of the set into it, all of them or, on a failure or a
// crash, none (platform/file_set.hpp). Other files in the folder are left alone.
std::expected<void, std::string> write_file_set(const std::filesystem::path& folder, const GameFileSet& files);

}  // namespace qor
