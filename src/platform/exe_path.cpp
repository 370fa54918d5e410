#include "platform/exe_path.hpp"

#include "platform/files.hpp"

namespace qor {

std::expected<std::filesystem::path, std::string> executable_path() {
  // Decided once and never changed: a relative answer is only right against the folder the
  // launcher was started from, which is the working folder at the first call.
  static const std::expected<std::filesystem::path, std::string> at_start =
      []() -> std::expected<std::filesystem::path, std::string> {
    auto path = system_executable_path();
    if (!path || path->is_absolute()) return path;
    std::error_code ec;
    auto absolute = std::filesystem::absolute(*path, ec);
    if (ec) return std::unexpected(error_text(ec));
    return absolute;
  }();
  return at_start;
}

}  // namespace qor
