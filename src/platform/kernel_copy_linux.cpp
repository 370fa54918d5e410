#include "platform/kernel_copy.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace qor {

namespace {

// copy_file_range refuses rather than fails: across file systems (before Linux 5.19), on file
// systems without it, under a sandbox that does not know the call.
bool cannot_copy_here(int err) { return err == EXDEV || err == EINVAL || err == ENOSYS || err == EOPNOTSUPP; }

}  // namespace

std::expected<CopiedFile, int> copy_in_kernel(int from, const std::filesystem::path& to, std::size_t size) {
  const int fd = ::open(to.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return std::unexpected(errno);
  loff_t offset = 0;
  while (static_cast<std::size_t>(offset) < size) {
    const ssize_t n = ::copy_file_range(from, &offset, fd, nullptr, size - static_cast<std::size_t>(offset), 0);
    if (n > 0) continue;  // copy_file_range moved `offset` on
    const int err = n == 0 ? EIO : errno;  // the source ended early: it was cut since it was written
    if (err == EINTR) continue;
    if (offset == 0 && n < 0 && cannot_copy_here(err)) return CopiedFile{fd, false};
    ::close(fd);
    return std::unexpected(err);
  }
  return CopiedFile{fd, true};
}

}  // namespace qor
