// macOS: the new instance is started through `open`, which hands it the QOR_ variables.
#include "update/relaunch.hpp"

#include "platform/detached_child.hpp"
#include "platform/files.hpp"
#include "platform/spawn.hpp"

#include <cerrno>

extern char** environ;

namespace qor {

std::expected<void, std::string> start_relaunched_app(const std::filesystem::path& app) {
  auto open = find_on_path("open");
  if (!open) return std::unexpected(errno_text(ENOENT));
  SpawnRequest request;
  request.program = *open;
  request.args = relaunch_open_arguments(app, environ);
  return start_detached(request);
}

}  // namespace qor
