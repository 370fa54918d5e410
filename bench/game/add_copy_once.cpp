// One add of a game copy in a fresh process, as a player meets it: the launcher's heap, page
// tables and caches are cold, and the process ends when the copy is in.
//   add-copy-once DATA_DIR SOURCE FILES_DIR
// Prints its peak memory and exits 0 when the copy went in, 1 with the status text on standard error otherwise. With no
// arguments it does nothing and exits 0: the cost of starting the process alone.
#include "core/launcher_state.hpp"
#include "core/settings.hpp"
#include "game/add_copy.hpp"
#include "measured_run.hpp"

#include <cstdio>

int main(int argc, char** argv) {
  if (argc == 1) return 0;
  if (argc != 4) {
    std::fprintf(stderr, "usage: add-copy-once DATA_DIR SOURCE FILES_DIR\n");
    return 2;
  }
  const std::filesystem::path files_dir = argv[3];
  qor::LauncherState state;
  state.data_dir = argv[1];
  state.settings = qor::default_settings();
  state.emulator = qor::EmulatorPaths{files_dir / "dosbox", files_dir};
  if (auto added = qor::add_game_copy(state.data_dir, state.settings, state.emulator, argv[2]); !added) {
    std::fprintf(stderr, "%s\n", added.error().c_str());
    return 1;
  }
  qor::bench::print_peak();
  return 0;
}
