/*
 * Finds the running program's path by reading the link Linux keeps at /proc/self/exe.
 */
#include "platform/exe_path.hpp"

#include "platform/files.hpp"

#include <cerrno>
#include <climits>
#include <unistd.h>

namespace qor {

std::expected<std::filesystem::path, std::string> system_executable_path() {
  char buffer[PATH_MAX + 1];
  ssize_t n = ::readlink("/proc/self/exe", buffer, PATH_MAX);
  if (n < 0) return std::unexpected(errno_text(errno));
  // readlink adds no terminating null, so the string is built from its count.
  return std::filesystem::path(std::string(buffer, static_cast<std::size_t>(n)));
}

}  // namespace qor
