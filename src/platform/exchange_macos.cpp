#include "platform/exchange.hpp"

#include <cerrno>
#include <stdio.h>

namespace qor {

int exchange_in_one_step(const std::filesystem::path& a, const std::filesystem::path& b) {
  return ::renamex_np(a.c_str(), b.c_str(), RENAME_SWAP) == 0 ? 0 : errno;
}

// ENOTSUP: the volume cannot swap (HFS+ without the feature, network and FAT volumes);
// EINVAL: the flag is not known to this volume's driver.
bool one_step_exchange_unsupported(int err) { return err == ENOTSUP || err == EINVAL; }

}  // namespace qor
