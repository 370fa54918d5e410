#include "platform/kernel_copy.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/clonefile.h>
#include <unistd.h>

namespace qor {

// On APFS a clone shares the source's blocks: nothing is copied and nothing more is written to
// the disk than the new name. The source is the launcher's own file of exactly `size` bytes, so
// the whole of it is wanted. Elsewhere (HFS+, FAT, network volumes) the caller writes the bytes.
std::expected<CopiedFile, int> copy_in_kernel(int from, const std::filesystem::path& to,
                                              [[maybe_unused]] std::size_t size) {
  if (::fclonefileat(from, AT_FDCWD, to.c_str(), CLONE_NOFOLLOW) == 0) {
    const int fd = ::open(to.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::unexpected(errno);
    return CopiedFile{fd, true};
  }
  const int fd = ::open(to.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return std::unexpected(errno);
  return CopiedFile{fd, false};
}

}  // namespace qor
