// Launcher states for the screen tests, laid out in a temporary data folder.
#pragma once
#include "core/launcher_state.hpp"
#include "support/test_support.hpp"

namespace qor::test {

struct UiWorld {
  TempDir dir;
  std::filesystem::path data_dir() const { return dir / "data"; }
  std::filesystem::path files_dir() const { return dir / "files"; }
  std::filesystem::path dosbox() const { return dir / "dosbox"; }
};

// A state whose emulator is found; `complete` writes a full pristine copy (names only).
LauncherState make_state(const UiWorld& world, bool complete);

// A child process that runs until it is killed; for states with a running emulator.
pid_t start_sleeper();
void stop_child(pid_t pid);

// Stops the state's emulator child, if it still has one, however the test leaves the scope: a
// failed assertion must not leave a sleeper holding the test's output open.
class StopsChildAtEnd {
 public:
  explicit StopsChildAtEnd(LauncherState& state) : state_(state) {}
  ~StopsChildAtEnd() {
    if (state_.emulator_run.child) stop_child(*state_.emulator_run.child);
  }
  StopsChildAtEnd(const StopsChildAtEnd&) = delete;
  StopsChildAtEnd& operator=(const StopsChildAtEnd&) = delete;

 private:
  LauncherState& state_;
};

}  // namespace qor::test
