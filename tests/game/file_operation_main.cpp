// One file operation of the launcher on a data folder, as its own process, so that a test can
// kill it at any system call: `game_file_operation OPERATION DATA_DIR FILES_DIR [PATH]`, where
// OPERATION is "add" (PATH is the copy), "repair" or "dos" (the DOS-side files before a play).
// The settings come from the data folder as at start-up. Prints "finished: {status}" at the end.
#include "core/launcher_state.hpp"
#include "game/add_copy.hpp"
#include "game/dos_files.hpp"
#include "game/repair.hpp"

#include <cstdio>
#include <string_view>

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fputs("usage: game_file_operation add|repair|dos DATA_DIR FILES_DIR [PATH]\n", stderr);
    return 2;
  }
  const std::string_view operation = argv[1];
  qor::LauncherState state;
  state.data_dir = argv[2];
  state.settings = qor::load_settings(state.data_dir);
  state.emulator = qor::EmulatorPaths{"/nonexistent/dosbox", argv[3]};
  if (operation == "add" && argc > 4) {
    qor::set_status(state, qor::add_game_copy(state, argv[4]));
  } else if (operation == "repair") {
    qor::set_status(state, qor::repair_game_files(state));
  } else if (operation == "dos") {
    auto written = qor::write_dos_files(state, false);
    qor::set_status(state, written ? "written" : written.error(), !written);
  } else {
    std::fputs("unknown operation\n", stderr);
    return 2;
  }
  std::printf("finished: %s\n", state.status.c_str());
  return 0;
}
