/*
 * Words the refusal of oversized files and turns a loaded copy into self-contained strings.
 */
#include "game/game_copy.hpp"

namespace qor {

std::string too_big_file_message(std::string_view name) { return std::string(name) + " is too big to be a game file."; }

GameFileSet file_set_of(const GameCopy& copy) {
  GameFileSet files;
  // Duplicates the viewed bytes, so the result may outlive `copy`.
  for (const auto& [name, bytes] : copy.files) files.emplace_hint(files.end(), name, bytes);
  return files;
}

}  // namespace qor
