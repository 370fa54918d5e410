// One file operation of the launcher on a data folder, as its own process, so that a test can
// trace it and fail its system calls: `game_file_operation OPERATION DATA_DIR FILES_DIR [PATH]`, where
// OPERATION is "add" (PATH is the copy), "repair" or "dos" (the DOS-side files before a play).
// The settings come from the data folder as at start-up. Prints "finished: {status}" at the end.
#include "game/add_copy.hpp"
#include "game/dos_files.hpp"
#include "game/repair.hpp"

#include <cstdio>
#include <string>
#include <string_view>

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fputs("usage: game_file_operation add|repair|dos DATA_DIR FILES_DIR [PATH]\n", stderr);
    return 2;
  }
  const std::string_view operation = argv[1];
  const std::filesystem::path data_dir = argv[2];
  qor::Settings settings = qor::load_settings(data_dir);
  const qor::FoundEmulator emulator = qor::EmulatorPaths{"/nonexistent/dosbox", argv[3]};
  qor::Outcome outcome;
  if (operation == "add" && argc > 4) {
    outcome = qor::add_game_copy(data_dir, settings, emulator, argv[4]);
  } else if (operation == "repair") {
    outcome = qor::repair_game_files(data_dir, settings, emulator);
  } else if (operation == "dos") {
    auto written = qor::write_dos_files(data_dir, settings, emulator, false);
    outcome = written ? qor::Outcome("written") : std::unexpected(written.error());
  } else {
    std::fputs("unknown operation\n", stderr);
    return 2;
  }
  std::printf("finished: %s\n", (outcome ? *outcome : outcome.error()).c_str());
  return 0;
}
