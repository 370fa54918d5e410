#include "main/app.hpp"
#include "main/data_dir.hpp"
#include "main/instance_lock.hpp"
#include "platform/exe_path.hpp"
#include "platform/open_files.hpp"
#include "update/download.hpp"
#include "build_config.hpp"

#include <cstdio>
#include <cstdlib>
#include <string_view>

int main(int argc, char** argv) {
  // What this copy of the launcher is and carries, for support and for checking a release; it
  // touches no data folder.
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::printf("QOR Varnholt %.*s\n%s\n", static_cast<int>(qor::build::LAUNCHER_VERSION.size()),
                qor::build::LAUNCHER_VERSION.data(), qor::http_library_versions().c_str());
    return 0;
  }
  // An app opened from the Finder may hold only 256 open files; a self-update copies hundreds.
  qor::raise_open_file_limit();
  // Every path the launcher was given is made absolute first: on macOS the window system moves the
  // working folder into the app, and the lock is taken before the window, the settings after it.
  (void)qor::executable_path();
  auto data_dir = qor::absolute_path(qor::resolve_data_dir());
  std::optional<std::filesystem::path> path_argument;
  if (argc > 1) path_argument = qor::absolute_path(std::filesystem::path(argv[1]));
  int status = 0;
  {
    // One launcher per data folder: a later start hands its path to the running one and ends.
    auto claim = qor::claim_data_folder(data_dir, path_argument);
    if (claim.outcome == qor::InstanceClaim::Outcome::Another) {
      std::fflush(nullptr);
      std::_Exit(0);
    }
    status = qor::run_launcher(data_dir, path_argument, claim.instance.get());
  }
  // Nothing is left to do at exit, so the static destructors are skipped: the self-update's worker
  // was joined with the state, and the update check's, which nobody waits for, may still be in
  // libcurl and must not meet a library torn down under it.
  std::fflush(nullptr);
  std::_Exit(status);
}
