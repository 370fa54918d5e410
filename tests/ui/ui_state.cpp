/*
 * Lays out on disk the files a launcher state refers to, builds that state without running a
 * start-up, and supplies a real child process to act as a running emulator.
 */
#include "ui/ui_state.hpp"

#include "game/known_files.hpp"
#include "platform/spawn.hpp"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>

namespace qor::test {

LauncherState make_state(const UiWorld& world, bool complete) {
  std::filesystem::create_directories(world.data_dir());
  for (const char* name : {"QOR.COM", "QORSETUP.COM", "HALL.DAX"}) write(world.files_dir() / name, name);
  write(world.dosbox(), "#!/bin/sh\nexit 0\n");
  if (complete) {
    for (const auto& row : known_game_files()) write(original_folder(world.data_dir()) / row.name, "x");
  }
  LauncherState state;
  state.data_dir = world.data_dir();
  state.settings = default_settings();
  state.emulator = EmulatorPaths{world.dosbox(), world.files_dir()};
  return state;
}

pid_t start_sleeper() {
  SpawnRequest request;
  request.program = "/bin/sleep";
  request.args = {"600"};
  auto pid = spawn_process(request);
  EXPECT_TRUE(pid.has_value());
  return pid.value_or(-1);
}

void stop_child(pid_t pid) {
  // A failed start_sleeper returns -1, and kill would take that as every process it may signal,
  // and 0 as its own process group.
  if (pid <= 0) return;
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

}  // namespace qor::test
