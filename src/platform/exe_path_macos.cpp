#include "platform/exe_path.hpp"

#include "platform/files.hpp"

#include <cerrno>
#include <cstdint>
#include <mach-o/dyld.h>
#include <vector>

namespace qor {

// _NSGetExecutablePath gives the path the executable was started by (symbolic links are
// not resolved, which is what the bundle checks expect; it may be relative, see exe_path.cpp).
std::expected<std::filesystem::path, std::string> system_executable_path() {
  std::uint32_t size = 0;
  _NSGetExecutablePath(nullptr, &size);
  std::vector<char> buffer(size + 1, '\0');
  if (_NSGetExecutablePath(buffer.data(), &size) != 0) return std::unexpected(errno_text(ENAMETOOLONG));
  return std::filesystem::path(std::string(buffer.data()));
}

}  // namespace qor
