// Getting a file's bytes onto the disk itself, not only into the system's cache. Each platform
// has its own file.
#pragma once

namespace qor {

// Flushes the open file or folder to the storage device: 0, or the errno it failed with.
int flush_to_disk(int fd);

}  // namespace qor
