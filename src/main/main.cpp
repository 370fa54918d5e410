#include "main/app.hpp"
#include "main/data_dir.hpp"
#include "main/instance_lock.hpp"
#include "platform/exe_path.hpp"
#include "platform/open_files.hpp"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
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
