#include "platform/flush.hpp"

#include <cerrno>
#include <unistd.h>

namespace qor {

int flush_to_disk(int fd) { return ::fsync(fd) == 0 ? 0 : errno; }

}  // namespace qor
