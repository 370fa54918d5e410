/*
 * Runs the operation program once per call in a child process and gathers what it left into a Run.
 * The path is one way: a run clears old state, builds the child's environment, sends its output to
 * files in the work folder, waits, then reads those files and the shim's report back. The file
 * names are the same for each run, so two runs must not share a work folder at the same time.
 */
#include "operation_runner.hpp"

#include "disk_tree.hpp"
#include "platform/spawn.hpp"

#include <cstdlib>
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <string_view>
#include <unistd.h>

extern char** environ;

namespace qor::faults {

namespace fs = std::filesystem;

const char* action_name(Action action) {
  switch (action) {
    case Action::Count:
      return "COUNT";
    case Action::Enospc:
      return "ENOSPC";
    case Action::Eio:
      return "EIO";
    case Action::Kill:
      return "KILL";
  }
  return "?";
}

std::string Run::line(const std::string& key) const {
  const std::string start = key + " ";
  // A key counts only at the start of a line, hence the newline in the search. With "outcome
  // ok\nstatus notice saved\n", the key "status" is found at 10, moves to 11, and yields "notice
  // saved".
  std::size_t at = out.starts_with(start) ? 0 : out.find("\n" + start);
  if (at == std::string::npos) return "<no " + key + " line>";
  if (at != 0) ++at;
  std::size_t end = out.find('\n', at);
  return out.substr(at + start.size(), end == std::string::npos ? std::string::npos : end - at - start.size());
}

std::string Run::how_it_ended() const {
  // Tested first because SIGKILL also satisfies WIFSIGNALED below and would read "signal 9".
  if (killed()) return "killed";
  if (WIFEXITED(wait_status)) return fmt::format("exit {}", WEXITSTATUS(wait_status));
  if (WIFSIGNALED(wait_status)) return fmt::format("signal {}", WTERMSIG(wait_status));
  return "?";
}

namespace {

// The environment of this test without anything the operation program sets for itself.
std::vector<std::string> base_environment() {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view text = *entry;
    if (text.starts_with("LD_PRELOAD=") || text.starts_with("QOR_")) continue;
    env.emplace_back(text);
  }
  return env;
}

}  // namespace

// root_ is built from the member work_, not the moved-from parameter, which relies on work_ being
// declared before root_.
Runner::Runner(std::string operation, fs::path work, fs::path root)
    : operation_(std::move(operation)), work_(std::move(work)), root_(root.empty() ? work_ / "root" : std::move(root)) {
  fs::create_directories(work_);
}

Run Runner::run(const std::string& phase, Action action, long at, bool shim, const fs::path& record,
                const std::vector<std::string>& environment) {
  if (phase != "start") {
    std::error_code ec;
    fs::remove_all(root(), ec);
  }
  const fs::path out = work_ / "out.txt";
  const fs::path err = work_ / "err.txt";
  const fs::path report = work_ / "report.txt";
  std::error_code ec;
  // A killed child may write no report; without this, the previous run's hit and calls would be
  // read as its own.
  fs::remove(report, ec);

  std::vector<std::string> env = base_environment();
  if (shim) {
    env.push_back(std::string("LD_PRELOAD=") + QOR_FAULT_SHIM);
    env.push_back(fmt::format("QOR_FAULT_AT={}", at));
    env.push_back(fmt::format("QOR_FAULT_ACTION={}", action_name(action)));
    env.push_back("QOR_FAULT_REPORT=" + report.string());
    if (!record.empty()) {
      fs::remove(record, ec);
      fs::remove(record.string() + ".armed", ec);
      env.push_back("QOR_FAULT_RECORD=" + record.string());
    }
  }
  env.insert(env.end(), environment.begin(), environment.end());
  int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  SpawnRequest request;
  request.program = QOR_FAULT_OPERATION;
  request.args = {operation_, phase, root().string()};
  request.out = StreamTarget::descriptor(out_fd);
  request.err = StreamTarget::descriptor(err_fd);
  request.environment = std::move(env);
  auto end = run_and_wait(request);
  ::close(out_fd);
  ::close(err_fd);

  Run result;
  if (!end) {
    ADD_FAILURE() << "cannot start the operation program: " << end.error();
    // The default of 0 would pass for a clean exit; on Linux, -1 counts as neither exited nor
    // signalled, so how_it_ended gives "?".
    result.wait_status = -1;
    return result;
  }
  result.wait_status = end->wait_status;
  result.out = contents(out).value_or("");
  result.err = contents(err).value_or("");
  const std::string text = contents(report).value_or("");
  std::size_t at_line = 0;
  while (at_line < text.size()) {
    std::size_t end_line = text.find('\n', at_line);
    // A last line without a newline still counts.
    if (end_line == std::string::npos) end_line = text.size();
    std::string_view line(text.data() + at_line, end_line - at_line);
    if (line.starts_with("hit ")) result.hit = std::string(line.substr(4));
    if (line.starts_with("calls ")) result.calls = std::atol(std::string(line.substr(6)).c_str());
    at_line = end_line + 1;
  }
  return result;
}

fs::path work_folder(const std::string& operation) {
  // Made once per process, so all operations get sibling folders under one base; the operation's
  // own folder is created by Runner.
  static const fs::path base = [] {
    std::string pattern = (fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path()) /
                          "qor-faults-XXXXXX";
    // mkdtemp writes the chosen name over the X's in place, so the pattern must be a modifiable
    // string.
    char* made = ::mkdtemp(pattern.data());
    if (made == nullptr) std::abort();
    return fs::path(made);
  }();
  return base / operation;
}

WorkFolderRemover::~WorkFolderRemover() {
  std::error_code ec;
  // The error_code overloads keep filesystem errors from throwing out of a destructor.
  fs::remove_all(folder, ec);
  fs::remove(folder.parent_path(), ec);  // only succeeds once it is empty
}

}  // namespace qor::faults
