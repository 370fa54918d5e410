#include "platform/exchange.hpp"

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qor {

int exchange_in_one_step(const std::filesystem::path& a, const std::filesystem::path& b) {
  // The system call itself rather than glibc's wrapper, which older C libraries lack.
  const long done = ::syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
  return done == 0 ? 0 : errno;
}

// EINVAL: the file system has no exchange (vfat, some network and FUSE file systems);
// ENOSYS: the kernel has no renameat2 (before 3.15) or a sandbox refuses it.
bool one_step_exchange_unsupported(int err) { return err == EINVAL || err == ENOSYS; }

}  // namespace qor
