#include "platform/exchange.hpp"

#include "platform/files.hpp"

#include <cerrno>
#include <stdio.h>

namespace qor {

std::expected<Exchange, std::string> exchange_paths(const std::filesystem::path& a, const std::filesystem::path& b) {
  if (::renamex_np(a.c_str(), b.c_str(), RENAME_SWAP) == 0) return Exchange::Swapped;
  // A volume whose file system cannot swap (FAT, some network shares) says so with ENOTSUP.
  if (errno == ENOTSUP || errno == EINVAL || errno == ENOSYS) return Exchange::Unsupported;
  return std::unexpected(errno_text(errno));
}

}  // namespace qor
