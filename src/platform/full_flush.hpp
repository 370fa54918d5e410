// What a refused drive flush means. macOS's F_FULLFSYNC asks the drive itself to write out its
// cache; some file systems (network volumes, FAT, some external drives) do not offer it. This
// decision is kept apart from the macOS flush so that it can be checked on every system.
#pragma once

namespace qor {

// True when F_FULLFSYNC failed with `error` because the file system does not offer it, so that
// fsync, already done, is the most there is. Any other error (EIO, ENOSPC, ...) is a failure of
// the flush: the bytes may not be on the disk.
bool full_flush_unsupported(int error);

}  // namespace qor
