// Where the time of an add goes: the steps of add_game_copy one by one, each timed, into a data
// folder made afresh (and everything before flushed to the disk) for every round.
//   add-copy-phases DATA_DIR SOURCE FILES_DIR [ROUNDS]
// Prints the median of each step in milliseconds. With LD_PRELOAD of the no-flush library
// (no_flush.c) it shows the same steps without waiting for the disk.
#include "core/launcher_state.hpp"
#include "core/settings.hpp"
#include "game/add_copy.hpp"
#include "game/game_zip.hpp"
#include "game/dos_files.hpp"
#include "measured_run.hpp"
#include "platform/files.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: add-copy-phases DATA_DIR SOURCE FILES_DIR [ROUNDS]\n");
    return 2;
  }
  const fs::path data = argv[1], source = argv[2], files_dir = argv[3];
  const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 9;
  const char* steps[] = {"read", "check", "write twice", "DOS-side files", "all"};
  std::vector<std::vector<double>> times(std::size(steps));
  for (int round = 0; round < rounds; ++round) {
    std::error_code ec;
    fs::remove_all(data, ec);
    fs::create_directories(data);
    ::sync();
    qor::LauncherState state;
    state.data_dir = data;
    state.settings = qor::default_settings();
    state.emulator = qor::EmulatorPaths{files_dir / "dosbox", files_dir};

    const auto start = Clock::now();
    auto at = Clock::now();
    std::expected<qor::GameCopy, std::string> copy;
    if (qor::is_directory(source)) {
      auto folder = qor::find_game_folder(source, 3);
      if (!folder) return 1;
      copy = qor::read_game_folder_copy(*folder);
    } else {
      copy = qor::read_game_zip_copy(source);
    }
    if (!copy) {
      std::fprintf(stderr, "%s\n", copy.error().c_str());
      return 1;
    }
    times[0].push_back(ms_since(at));
    at = Clock::now();
    if (auto message = qor::verification_message(qor::verify_game_files(copy->files))) {
      std::fprintf(stderr, "%s\n", message->c_str());
      return 1;
    }
    times[1].push_back(ms_since(at));
    at = Clock::now();
    if (auto written = qor::write_game_copy(data, qor::game_copy_files(copy->files)); !written) {
      std::fprintf(stderr, "%s\n", written.error().c_str());
      return 1;
    }
    times[2].push_back(ms_since(at));
    at = Clock::now();
    if (auto written = qor::write_dos_files(state.data_dir, state.settings, state.emulator, true); !written) {
      std::fprintf(stderr, "%s\n", written.error().c_str());
      return 1;
    }
    times[3].push_back(ms_since(at));
    times[4].push_back(ms_since(start));
  }
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    std::printf("%-16s %8.1f ms\n", steps[i], qor::bench::median(times[i]));
  }
  return 0;
}
