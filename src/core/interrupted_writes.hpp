// What start-up does about writes that a crash, a killed process or a full disk cut short.
#pragma once
#include <expected>
#include <filesystem>
#include <string>

namespace qor {

// Finishes or removes the launcher's temporaries in the data folder, "original" and the game
// folder (platform/file_set.hpp): afterwards each of them holds one whole state, the one before
// the interrupted operation or the one after it, and no temporary. A player's own files, whatever
// their names, are not touched. What cannot be finished now (a full disk, a read-only folder)
// is left for the next start, and the player is told: the failure text.
std::expected<void, std::string> finish_interrupted_writes(const std::filesystem::path& data_dir);

}  // namespace qor
