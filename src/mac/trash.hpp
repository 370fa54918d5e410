// Moving the app to the user's Bin.
#pragma once
#include <filesystem>

namespace qor {

// Moves the item to the user's Bin: on the Mac through the system's own call, which also reaches
// the Bin of another volume, and by a rename into ".Trash" in the home folder where that fails; on
// Linux by the rename alone. False when the item could not be moved at all.
bool move_to_bin(const std::filesystem::path& item, const std::filesystem::path& home);

// The rename into ".Trash" in the home folder, under the first name free there.
bool rename_into_bin(const std::filesystem::path& item, const std::filesystem::path& home);

}  // namespace qor
