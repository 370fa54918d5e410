#include "platform/full_flush.hpp"

#include <cerrno>

namespace qor {

// The answers seen from file systems without the call: ENOTSUP from most (on macOS distinct from
// EOPNOTSUPP, which some network file systems give), ENOTTY from drivers that do not know the
// request, EINVAL from those that take no argument-less flush, ENOSYS from a few old ones.
bool full_flush_unsupported(int error) {
  switch (error) {
    case ENOTSUP:
#if EOPNOTSUPP != ENOTSUP
    case EOPNOTSUPP:
#endif
    case ENOTTY:
    case EINVAL:
    case ENOSYS:
      return true;
    default:
      return false;
  }
}

}  // namespace qor
