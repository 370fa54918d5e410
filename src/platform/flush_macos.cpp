#include "platform/flush.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace qor {

// fsync on macOS hands the bytes to the drive, which may still hold them in its own cache;
// F_FULLFSYNC asks the drive to write them. Some file systems (network volumes, FAT) refuse it,
// and there fsync is the best there is.
int flush_to_disk(int fd) {
  if (::fcntl(fd, F_FULLFSYNC) == 0) return 0;
  return ::fsync(fd) == 0 ? 0 : errno;
}

}  // namespace qor
