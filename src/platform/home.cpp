#include "platform/home.hpp"

#include "platform/environment.hpp"

#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace qor {

std::optional<std::filesystem::path> home_folder() {
  if (auto home = environment_variable("HOME"); home && !home->empty()) return std::filesystem::path(*home);
  long size_hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size_hint > 0 ? static_cast<std::size_t>(size_hint) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && *found->pw_dir != '\0') {
    return std::filesystem::path(found->pw_dir);
  }
  return std::nullopt;
}

}  // namespace qor
