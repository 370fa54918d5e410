#include "platform/exchange.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>

namespace qor {

int exchange_in_one_step(const std::filesystem::path& a, const std::filesystem::path& b) {
  // Through the C library (2.28 and later), so that a fault-injection library loaded before it
  // sees this call like every other.
  return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
}

// EINVAL: the file system has no exchange (vfat, some network and FUSE file systems);
// ENOSYS: the kernel has no renameat2 (before 3.15) or a sandbox refuses it.
bool one_step_exchange_unsupported(int err) { return err == EINVAL || err == ENOSYS; }

}  // namespace qor
