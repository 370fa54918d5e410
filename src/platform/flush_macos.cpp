#include "platform/flush.hpp"

#include "platform/full_flush.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace qor {

namespace {

int fsync_error(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// 0 when the drive wrote out its cache, or cannot be asked to (then fsync, done before, is the
// most there is); otherwise the error, which means the bytes may not be on the disk.
int full_flush_error(int fd) {
  while (::fcntl(fd, F_FULLFSYNC) != 0) {
    if (errno == EINTR) continue;
    return full_flush_unsupported(errno) ? 0 : errno;
  }
  return 0;
}

}  // namespace

// fsync on macOS hands the bytes to the drive, which may still hold them in its own cache;
// F_FULLFSYNC does what fsync does and then asks the drive to write them.
int flush_to_disk(int fd) {
  int error = 0;
  do {
    if (::fcntl(fd, F_FULLFSYNC) == 0) return 0;
    error = errno;
  } while (error == EINTR);
  if (!full_flush_unsupported(error)) return error;
  return fsync_error(fd);
}

// macOS has no call that starts the writing without waiting for it.
void start_flush(int) {}

// F_FULLFSYNC empties the drive's whole cache, not one file's part of it: every file is handed to
// the drive with fsync, and one F_FULLFSYNC at the end then makes all of them permanent. When
// that last flush fails, none of them is known to be on the disk.
void flush_all_to_disk(std::span<const int> fds, std::span<int> errors) {
  for (std::size_t i = 0; i < fds.size(); ++i) errors[i] = fsync_error(fds[i]);
  if (fds.empty()) return;
  const int drive = full_flush_error(fds.back());
  if (drive == 0) return;
  for (int& error : errors) {
    if (error == 0) error = drive;
  }
}

}  // namespace qor
