// Running the operation program (operations.cpp) for the driver: one phase of one operation
// over a test root, with the fault shim preloaded and told what to do when asked, and what the
// run left to read back.
#pragma once
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace qor::faults {

// What the shim does at the call it is told (COUNT only counts).
enum class Action { Count, Enospc, Eio, Kill };

const char* action_name(Action action);

struct Run {
  int wait_status = 0;
  std::string out;                  // the program's standard output
  std::string err;                  // its standard error
  std::optional<std::string> hit;   // the call the shim acted on ("N call target")
  std::optional<long> calls;        // write-like calls counted while armed (absent when killed)

  bool killed() const { return WIFSIGNALED(wait_status) && WTERMSIG(wait_status) == SIGKILL; }
  bool exited_cleanly() const { return WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0; }
  // The value of a "key value" line of the output.
  std::string line(const std::string& key) const;
  std::string how_it_ended() const;
};

class Runner {
 public:
  // The runs keep their output in `work`; the test root is `root`, or work/root.
  Runner(std::string operation, std::filesystem::path work, std::filesystem::path root = {});

  const std::filesystem::path& root() const { return root_; }

  // Runs one phase over a fresh root (or, for "start", over the root as it is). With `shim`, the
  // fault shim is preloaded and acts on call `at`; with `record`, it also keeps the power-cut
  // record of the run there. `environment` adds settings of the operation program's own
  // ("QOR_FREE_PAGES=3").
  Run run(const std::string& phase, Action action = Action::Count, long at = 0, bool shim = false,
          const std::filesystem::path& record = {}, const std::vector<std::string>& environment = {});

 private:
  std::string operation_;
  std::filesystem::path work_;
  std::filesystem::path root_;
};

// A folder for an operation's runs: on a memory file system when there is one, so thousands of
// runs with their flushes stay quick.
std::filesystem::path work_folder(const std::string& operation);

// Removes an operation's work folder however its case ends, and the shared folder with the last.
struct WorkFolderRemover {
  std::filesystem::path folder;
  ~WorkFolderRemover();
};

}  // namespace qor::faults
