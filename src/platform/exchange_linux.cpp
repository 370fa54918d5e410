#include "platform/exchange.hpp"

#include "platform/files.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>

namespace qor {

std::expected<Exchange, std::string> exchange_paths(const std::filesystem::path& a, const std::filesystem::path& b) {
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return Exchange::Swapped;
  // A kernel without the call, or a file system without the flag (some network and FUSE ones).
  if (errno == ENOSYS || errno == EINVAL || errno == ENOTSUP || errno == EOPNOTSUPP) return Exchange::Unsupported;
  return std::unexpected(errno_text(errno));
}

}  // namespace qor
