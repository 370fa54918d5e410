// Linux stand-in: there is no `open -n`, so the bundle's executable is started directly with
// the same QOR_ variables the Mac would hand over.
#include "update/relaunch.hpp"

#include "core/constants.hpp"
#include "platform/detached_child.hpp"
#include "platform/spawn.hpp"

extern char** environ;

namespace qor {

std::expected<void, std::string> start_relaunched_app(const std::filesystem::path& app) {
  SpawnRequest request;
  request.program = app / "Contents" / "MacOS" / LAUNCHER_EXECUTABLE;
  request.environment = relaunch_environment(environ);
  return start_detached(request);
}

}  // namespace qor
