// A copy of the game read into memory, from a folder or a .zip, and the sizes no copy may pass.
#pragma once
#include "game/known_files.hpp"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace qor {

// No file of the game comes near these sizes (the whole game is about 6 MB). Both routes hold
// the copy in memory, so both stop here: an archive that inflates without end (a "zip bomb")
// and a folder holding a huge file alike, before the memory fills.
inline constexpr std::size_t MAX_GAME_FILE_BYTES = std::size_t{64} << 20;   // 64 MB a file
inline constexpr std::size_t MAX_GAME_COPY_BYTES = std::size_t{256} << 20;  // 256 MB in all

// What the player is told about a copy past those limits.
std::string too_big_file_message(std::string_view name);
inline constexpr std::string_view TOO_BIG_COPY_MESSAGE =
    "The game files in that copy come to more than 256 MB: too big to be the game.";

// A copy read into memory: the files by upper-case name, their bytes side by side in one block
// (a folder's files, read in one go), or each in a string of its own (an archive's entries, and
// a folder's file that grew while it was read).
struct GameCopy {
  GameFileViews files;
  std::unique_ptr<char[]> block;
  GameFileSet owned;
};

// The copy's files as strings of their own.
GameFileSet file_set_of(const GameCopy& copy);

}  // namespace qor
