// Linux: the Bin is only ever ".Trash" in the home folder, reached by a rename.
#include "mac/trash.hpp"

namespace qor {

bool move_to_bin(const std::filesystem::path& item, const std::filesystem::path& home) {
  return rename_into_bin(item, home);
}

}  // namespace qor
