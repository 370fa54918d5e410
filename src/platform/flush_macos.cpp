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

// macOS has no call that starts the writing without waiting for it.
void start_flush(int) {}

// F_FULLFSYNC empties the drive's whole cache, not one file's part of it: every file is handed to
// the drive with fsync, and one F_FULLFSYNC at the end then makes all of them permanent. Where
// it is refused, fsync is the best there is, as for one file.
void flush_all_to_disk(std::span<const int> fds, std::span<int> errors) {
  for (std::size_t i = 0; i < fds.size(); ++i) errors[i] = ::fsync(fds[i]) == 0 ? 0 : errno;
  if (!fds.empty()) (void)::fcntl(fds.back(), F_FULLFSYNC);
}

}  // namespace qor
