// Every operation that writes, failed at each of its write-like system calls in turn.
//
// For an operation the driver first runs it plainly to learn the state before and after it, then
// runs it again once per call N and per action: the call fails with ENOSPC, fails with EIO, or
// the process is killed at it (the fault shim does this from inside the operation's own process,
// see fault_shim.c). After each run it checks what a player would need to be true:
//   - the pristine copy ("original") is the old one or the new one, whole;
//   - every file of the game folder, and settings.json, holds its old or its new content (never a
//     truncated or mixed file, never a file lost);
//   - for the self-update, the app under its own name is the old app or the new app, whole, and
//     nothing but the update's own named copies lies beside it;
//   - nothing outside the data folder and the app's folder changed, the player's source copy
//     included;
//   - an operation that reported success really did all of its work;
//   - and the next start, in a fresh process, sweeps every leftover temporary from the data
//     folder and shows the first-run or the ready form as "original" says, without an error.
// The loop over N ends at the first N the operation no longer reaches.
//
// The power-cut mode (`PowerCuts.*`) runs each operation once with the shim recording what it
// changed, and checks the same promises on every disk a power cut could leave at each step of
// that record (power_cut.hpp has the model, README.md the choices).
#include "core/settings.hpp"
#include "fixture/game_fixture.hpp"
#include "platform/spawn.hpp"
#include "power_cut.hpp"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fmt/format.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qor::faults {
namespace {

namespace fs = std::filesystem;

// ---- Trees on disk -------------------------------------------------------------------------------

// The driver reads with the standard library, not with the launcher's own helpers under test.
std::optional<std::string> contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return out.str();
}

struct Entry {
  char kind = 'f';  // f file, d folder, l symbolic link, o anything else
  std::string content;
  bool executable = false;  // an app whose launcher lost this bit is not whole
  // Compared only outside the data folder: inside it, a file rewritten with the same bytes is fine.
  fs::file_time_type modified;
  bool operator==(const Entry& other) const {
    return kind == other.kind && content == other.content && executable == other.executable;
  }
};
// Relative path (with "/") -> entry, for everything below a root.
using Tree = std::map<std::string, Entry>;

Tree snapshot(const fs::path& root) {
  Tree tree;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string name = fs::relative(it->path(), root).generic_string();
    Entry entry;
    const auto status = it->symlink_status();
    if (fs::is_symlink(status)) {
      entry.kind = 'l';
      entry.content = fs::read_symlink(it->path(), ec).string();
    } else if (fs::is_directory(status)) {
      entry.kind = 'd';
    } else if (fs::is_regular_file(status)) {
      entry.content = contents(it->path()).value_or("<unreadable>");
      entry.executable = (status.permissions() & fs::perms::owner_exec) != fs::perms::none;
    } else {
      entry.kind = 'o';
    }
    entry.modified = fs::last_write_time(it->path(), ec);
    tree[name] = std::move(entry);
  }
  return tree;
}

// The entries below `prefix` (a relative path), keyed by their path below it.
Tree subtree(const Tree& tree, const std::string& prefix) {
  Tree out;
  const std::string start = prefix + "/";
  for (auto it = tree.lower_bound(start); it != tree.end() && it->first.starts_with(start); ++it) {
    out[it->first.substr(start.size())] = it->second;
  }
  return out;
}

// Everything outside the given top-level folders.
Tree outside(const Tree& tree, const std::vector<std::string>& excluded) {
  Tree out;
  for (const auto& [name, entry] : tree) {
    const std::string top = name.substr(0, name.find('/'));
    if (std::find(excluded.begin(), excluded.end(), top) == excluded.end()) out[name] = entry;
  }
  return out;
}

std::optional<Entry> find(const Tree& tree, const std::string& name) {
  auto it = tree.find(name);
  if (it == tree.end()) return std::nullopt;
  return it->second;
}

std::string show(const std::optional<Entry>& entry) {
  if (!entry) return "absent";
  if (entry->kind == 'd') return "a folder";
  if (entry->kind == 'l') return "a link to " + entry->content;
  if (entry->kind == 'o') return "something else";
  std::string head = entry->content.substr(0, 24);
  for (char& c : head) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) c = '.';
  }
  return fmt::format("{} bytes \"{}\"{}", entry->content.size(), head, entry->executable ? " executable" : "");
}

// How `now` differs from `want`, a few lines at most.
std::string tree_difference(const Tree& now, const Tree& want) {
  std::vector<std::string> lines;
  std::set<std::string> names;
  for (const auto& [name, entry] : now) names.insert(name);
  for (const auto& [name, entry] : want) names.insert(name);
  for (const auto& name : names) {
    auto a = find(now, name);
    auto b = find(want, name);
    if (a != b) lines.push_back(fmt::format("{}: {} instead of {}", name, show(a), show(b)));
  }
  std::string out;
  for (std::size_t i = 0; i < lines.size() && i < 6; ++i) out += "\n      " + lines[i];
  if (lines.size() > 6) out += fmt::format("\n      ... {} more", lines.size() - 6);
  return out;
}

// ---- Running the operation program ---------------------------------------------------------------

enum class Action { Count, Enospc, Eio, Kill };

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

struct Run {
  int wait_status = 0;
  std::string out;   // the program's standard output
  std::string err;   // its standard error
  std::optional<std::string> hit;   // the call the shim acted on ("N call target")
  std::optional<long> calls;        // write-like calls counted while armed (absent when killed)

  bool killed() const { return WIFSIGNALED(wait_status) && WTERMSIG(wait_status) == SIGKILL; }
  bool exited_cleanly() const { return WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0; }
  // The value of a "key value" line of the output.
  std::string line(const std::string& key) const {
    const std::string start = key + " ";
    std::size_t at = out.starts_with(start) ? 0 : out.find("\n" + start);
    if (at == std::string::npos) return "<no " + key + " line>";
    if (at != 0) ++at;
    std::size_t end = out.find('\n', at);
    return out.substr(at + start.size(), end == std::string::npos ? std::string::npos : end - at - start.size());
  }
  std::string how_it_ended() const {
    if (killed()) return "killed";
    if (WIFEXITED(wait_status)) return fmt::format("exit {}", WEXITSTATUS(wait_status));
    if (WIFSIGNALED(wait_status)) return fmt::format("signal {}", WTERMSIG(wait_status));
    return "?";
  }
};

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

class Runner {
 public:
  Runner(std::string operation, fs::path work) : operation_(std::move(operation)), work_(std::move(work)) {
    fs::create_directories(work_);
  }

  fs::path root() const { return work_ / "root"; }

  // Runs one phase over a fresh root (or, for "start", over the root as it is).
  // With `record`, the shim also keeps the power-cut record of the run there.
  Run run(const std::string& phase, Action action = Action::Count, long at = 0, bool shim = false,
          const fs::path& record = {}) {
    if (phase != "start") {
      std::error_code ec;
      fs::remove_all(root(), ec);
    }
    const fs::path out = work_ / "out.txt";
    const fs::path err = work_ / "err.txt";
    const fs::path report = work_ / "report.txt";
    std::error_code ec;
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
      if (end_line == std::string::npos) end_line = text.size();
      std::string_view line(text.data() + at_line, end_line - at_line);
      if (line.starts_with("hit ")) result.hit = std::string(line.substr(4));
      if (line.starts_with("calls ")) result.calls = std::atol(std::string(line.substr(6)).c_str());
      at_line = end_line + 1;
    }
    return result;
  }

 private:
  std::string operation_;
  fs::path work_;
};

// A folder for the runs: on a memory file system when there is one, so thousands of runs with
// their flushes stay quick.
fs::path work_folder(const std::string& operation) {
  static const fs::path base = [] {
    std::string pattern = (fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path()) /
                          "qor-faults-XXXXXX";
    char* made = ::mkdtemp(pattern.data());
    if (made == nullptr) std::abort();
    return fs::path(made);
  }();
  return base / operation;
}

// ---- What each operation must keep true -----------------------------------------------------------

struct Expectations {
  // The top-level folders the operation may change; everything else in the root must stay.
  std::vector<std::string> writable = {"data"};
  // The self-update's app, relative to the root ("apps/QOR Varnholt.app"), when it has one.
  std::optional<std::string> app;
  // Names beside the app that the next self-update clears before it begins.
  std::vector<std::string> allowed_beside_app;
  // A swap by renames leaves the app without its name between its first two renames; the next
  // start puts it back.
  bool app_named_by_next_start = false;
};

// The known state of the root before and after the operation, and after a start following each.
struct References {
  Tree before, after, before_start, after_start;
  std::string form_before, form_after;
};

// The 30 files of the pristine copy as found (absent ones left out).
Tree pristine(const Tree& root) {
  Tree out;
  for (const auto& name : test::game_copy_names()) {
    if (auto entry = find(root, "data/original/" + name)) out[name] = *entry;
  }
  return out;
}

// One broken promise found after one run.
struct Finding {
  std::string check;
  std::string detail;
};

class Checker {
 public:
  Checker(const Expectations& expect, const References& refs) : expect_(expect), refs_(refs) {}

  // Right after the faulted run.
  std::vector<Finding> after_fault(const Tree& now, const Run& run) const {
    std::vector<Finding> found;
    check_outside(now, found);
    check_pristine(now, found);
    check_files(now, refs_.before, refs_.after, "data/game", found);
    check_file(now, refs_.before, refs_.after, "data/settings.json", found);
    check_app(now, found, expect_.app_named_by_next_start);
    if (run.exited_cleanly() && run.line("outcome") == "ok") check_success(now, found);
    return found;
  }

  // On a disk a power cut left: no outcome was seen; once the operation had finished, all of
  // its work must be on the disk.
  std::vector<Finding> after_power_cut(const Tree& now, bool finished) const {
    Run cut;
    cut.wait_status = SIGKILL;
    std::vector<Finding> found = after_fault(now, cut);
    if (finished) check_success(now, found);
    return found;
  }

  // After the next start over what the run left.
  std::vector<Finding> after_start(const Tree& now, const Run& start) const {
    std::vector<Finding> found;
    if (!start.exited_cleanly()) {
      found.push_back({"the next start runs", start.how_it_ended() + ": " + start.err});
      return found;
    }
    check_outside(now, found);
    check_pristine(now, found);
    check_files(now, refs_.before_start, refs_.after_start, "data/game", found);
    check_file(now, refs_.before_start, refs_.after_start, "data/settings.json", found);
    check_app(now, found);
    check_swept(now, found);
    const std::string want = pristine(now) == pristine(refs_.after) ? refs_.form_after : refs_.form_before;
    if (start.line("form") != want) {
      found.push_back({"the next start shows the form \"original\" calls for",
                       fmt::format("{} instead of {}", start.line("form"), want)});
    }
    if (!start.line("status").starts_with("notice")) {
      found.push_back({"the next start shows no error", start.line("status")});
    }
    return found;
  }

 private:
  void check_outside(const Tree& now, std::vector<Finding>& found) const {
    std::vector<std::string> excluded = expect_.writable;
    const Tree want = outside(refs_.before, excluded);
    const Tree got = outside(now, excluded);
    if (got != want) {
      found.push_back({"nothing outside the data folder and the app's folder changes", tree_difference(got, want)});
      return;
    }
    for (const auto& [name, entry] : got) {
      if (entry.modified != want.at(name).modified) {
        found.push_back({"nothing outside the data folder and the app's folder changes", name + ": touched"});
        return;
      }
    }
  }

  void check_pristine(const Tree& now, std::vector<Finding>& found) const {
    const Tree got = pristine(now);
    const Tree old_copy = pristine(refs_.before);
    const Tree new_copy = pristine(refs_.after);
    if (got != old_copy && got != new_copy) {
      found.push_back({"\"original\" is the old copy or the new one, whole",
                       "against the new one:" + tree_difference(got, new_copy)});
    }
  }

  // Each file below `folder` holds its content of one of the two states (absent counts).
  void check_files(const Tree& now, const Tree& old_tree, const Tree& new_tree, const std::string& folder,
                   std::vector<Finding>& found) const {
    std::set<std::string> names;
    for (const auto* tree : {&old_tree, &new_tree}) {
      for (const auto& [name, entry] : subtree(*tree, folder)) names.insert(name);
    }
    for (const auto& name : names) check_file(now, old_tree, new_tree, folder + "/" + name, found);
  }

  void check_file(const Tree& now, const Tree& old_tree, const Tree& new_tree, const std::string& name,
                  std::vector<Finding>& found) const {
    auto got = find(now, name);
    auto old_entry = find(old_tree, name);
    auto new_entry = find(new_tree, name);
    if (got == old_entry || got == new_entry) return;
    std::string detail = fmt::format("{}: {}; old {}, new {}", name, show(got), show(old_entry), show(new_entry));
    if (name.ends_with("settings.json") && got && !parse_settings(got->content)) detail += " (rejected whole)";
    found.push_back({"every file holds its old or its new content", detail});
  }

  void check_app(const Tree& now, std::vector<Finding>& found, bool may_be_missing = false) const {
    if (!expect_.app) return;
    const Tree got = subtree(now, *expect_.app);
    const bool present = find(now, *expect_.app).has_value();
    const bool whole = got == subtree(refs_.before, *expect_.app) || got == subtree(refs_.after, *expect_.app);
    if (present ? !whole : !may_be_missing) {
      found.push_back({"the app's folder holds a whole app under its own name",
                       present ? "against the new app:" + tree_difference(got, subtree(refs_.after, *expect_.app))
                               : "no app at " + *expect_.app});
    }
    const std::string folder = fs::path(*expect_.app).parent_path().string();
    const std::string app_name = fs::path(*expect_.app).filename().string();
    for (const auto& [name, entry] : subtree(now, folder)) {
      const std::string top = name.substr(0, name.find('/'));
      if (top == app_name) continue;
      if (std::find(expect_.allowed_beside_app.begin(), expect_.allowed_beside_app.end(), top) !=
          expect_.allowed_beside_app.end()) {
        continue;
      }
      found.push_back({"nothing but the update's own copies lies beside the app", folder + "/" + name});
      break;
    }
  }

  // A reported success means all of it happened (settings.json aside: a failed save of the
  // settings is ignored by design, the settings in memory stay authoritative).
  void check_success(const Tree& now, std::vector<Finding>& found) const {
    if (pristine(now) != pristine(refs_.after)) {
      found.push_back({"a reported success has put the new copy in \"original\"",
                       tree_difference(pristine(now), pristine(refs_.after))});
    }
    Tree got = subtree(now, "data/game");
    Tree want = subtree(refs_.after, "data/game");
    // Temporaries may wait for the next start; only the files of the final state count here.
    for (auto it = got.begin(); it != got.end();) it = want.contains(it->first) ? std::next(it) : got.erase(it);
    if (got != want) {
      found.push_back({"a reported success has put every game folder file in place", tree_difference(got, want)});
    }
    if (expect_.app && subtree(now, *expect_.app) != subtree(refs_.after, *expect_.app)) {
      found.push_back({"a reported success has put the new app in place",
                       tree_difference(subtree(now, *expect_.app), subtree(refs_.after, *expect_.app))});
    }
  }

  // After a start, the data folder holds nothing that neither state has: no temporaries.
  void check_swept(const Tree& now, std::vector<Finding>& found) const {
    const Tree data = subtree(now, "data");
    const Tree old_data = subtree(refs_.before_start, "data");
    const Tree new_data = subtree(refs_.after_start, "data");
    std::vector<std::string> extra;
    for (const auto& [name, entry] : data) {
      if (!old_data.contains(name) && !new_data.contains(name)) extra.push_back("data/" + name);
    }
    if (!extra.empty()) {
      std::string detail = extra.front();
      if (extra.size() > 1) detail += fmt::format(" and {} more", extra.size() - 1);
      found.push_back({"the next start sweeps leftover temporaries", detail});
    }
  }

  const Expectations& expect_;
  const References& refs_;
};

// ---- The loop ----------------------------------------------------------------------------------------

// Each broken promise is reported with the first few runs that broke it, and how often.
class Findings {
 public:
  void add(const std::string& where, const std::vector<Finding>& found) {
    for (const auto& f : found) {
      auto& list = by_check_[f.check];
      ++counts_[f.check];
      if (list.size() < 4) list.push_back(where + "\n      " + f.detail);
    }
  }
  void report(const std::string& operation) const {
    for (const auto& [check, examples] : by_check_) {
      std::string text = fmt::format("{}: \"{}\" broken at {} run(s), for example:", operation, check,
                                     counts_.at(check));
      for (const auto& example : examples) text += "\n  " + example;
      ADD_FAILURE() << text;
    }
  }

 private:
  std::map<std::string, std::vector<std::string>> by_check_;
  std::map<std::string, int> counts_;
};

// Removes an operation's work folder however its case ends, and the shared folder with the last.
struct WorkFolderRemover {
  fs::path folder;
  ~WorkFolderRemover() {
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::remove(folder.parent_path(), ec);  // only succeeds once it is empty
  }
};

// The two reference states, each with the start that follows it; `total` is the number of calls
// the shim counted in the plain run. With `record`, the plain run keeps its power-cut record
// there and `before` gets the disk as it was before the operation.
void make_references(Runner& runner, References& refs, long& total, const fs::path& record = {},
                     Disk* before = nullptr) {
  Run setup = runner.run("setup");
  ASSERT_TRUE(setup.exited_cleanly()) << setup.how_it_ended() << "\n" << setup.err;
  refs.before = snapshot(runner.root());
  if (before != nullptr) *before = load_disk(runner.root());
  Run start = runner.run("start");
  ASSERT_TRUE(start.exited_cleanly()) << start.err;
  refs.before_start = snapshot(runner.root());
  refs.form_before = start.line("form");

  Run reference = runner.run("run", Action::Count, 0, true, record);
  ASSERT_TRUE(reference.exited_cleanly()) << reference.how_it_ended() << "\n" << reference.err;
  ASSERT_EQ(reference.line("outcome"), "ok") << reference.out;
  ASSERT_TRUE(reference.calls.has_value()) << "the shim reported nothing: " << reference.err;
  total = *reference.calls;
  ASSERT_GT(total, 0) << "the operation made no write-like call the shim saw";
  refs.after = snapshot(runner.root());
  start = runner.run("start");
  ASSERT_TRUE(start.exited_cleanly()) << start.err;
  refs.after_start = snapshot(runner.root());
  refs.form_after = start.line("form");
  ASSERT_NE(refs.before, refs.after) << "the operation changed nothing";
}

void check_operation(const std::string& operation, const Expectations& expect) {
  const WorkFolderRemover remover{work_folder(operation)};
  Runner runner(operation, work_folder(operation));
  References refs;
  long total = 0;
  make_references(runner, refs, total);
  if (::testing::Test::HasFatalFailure()) return;

  const Checker checker(expect, refs);
  Findings findings;
  for (Action action : {Action::Enospc, Action::Eio, Action::Kill}) {
    long points = 0;
    for (long n = 1;; ++n) {
      ASSERT_LE(n, total + 1) << "the operation makes more calls under faults than without (" << action_name(action)
                              << " at " << n << ")";
      Run run = runner.run("run", action, n, true);
      if (!run.hit) {
        // Past the end: the run made fewer than n calls and ended as the reference did.
        EXPECT_TRUE(run.exited_cleanly()) << action_name(action) << " " << n << ": " << run.how_it_ended();
        EXPECT_EQ(run.calls.value_or(-1), n - 1) << action_name(action) << ": the count changed between runs";
        break;
      }
      ++points;
      if (action == Action::Kill) {
        ASSERT_TRUE(run.killed()) << "the shim did not kill at " << n << ": " << run.how_it_ended();
      }
      std::string call = *run.hit;
      for (std::size_t at; (at = call.find(runner.root().string())) != std::string::npos;) {
        call.replace(at, runner.root().string().size(), "<root>");
      }
      const std::string where = fmt::format("{} at call {} ({}); outcome: {}", action_name(action), call,
                                            run.how_it_ended(),
                                            run.killed() ? "none" : run.line("outcome") + " " + run.line("status"));
      if (action != Action::Kill && !run.exited_cleanly()) {
        findings.add(where, {{"the operation ends with a result after a failed call", run.err}});
      }
      findings.add(where, checker.after_fault(snapshot(runner.root()), run));
      Run next = runner.run("start");
      findings.add(where + "; then the next start", checker.after_start(snapshot(runner.root()), next));
    }
    EXPECT_EQ(points, total) << action_name(action);
  }
  std::printf("faults: %s %ld points x 3 actions\n", operation.c_str(), total);
  std::fflush(stdout);
  findings.report(operation);
}

// The power-cut mode: every disk a power cut could leave at each step of the operation's record
// (power_cut.hpp), each checked as a killed run's disk is, then the next start over it. Disks
// that come out the same at several steps are checked once.
void check_power_cuts(const std::string& operation, const Expectations& expect) {
  const auto started = std::chrono::steady_clock::now();
  const std::string folder = operation + ".power-cut";
  const WorkFolderRemover remover{work_folder(folder)};
  Runner runner(operation, work_folder(folder));
  const fs::path record_file = work_folder(folder) / "record";
  References refs;
  long total = 0;
  Disk before;
  make_references(runner, refs, total, record_file, &before);
  if (::testing::Test::HasFatalFailure()) return;

  auto record = PowerCutRecord::parse(contents(record_file).value_or(""), runner.root(), std::move(before));
  ASSERT_TRUE(record.has_value()) << record.error();
  ASSERT_GT(record->size(), 0U) << "the shim recorded nothing";
  // The record must hold all the operation did: replayed whole, it gives the disk the run left.
  write_disk(record->whole(record->size()), runner.root());
  const Tree replayed = snapshot(runner.root());
  ASSERT_TRUE(replayed == refs.after) << "the record does not give the disk the operation left:"
                                      << tree_difference(replayed, refs.after);

  const std::string root_text = runner.root().string();
  auto shown = [&](std::string text) {
    for (std::size_t at; (at = text.find(root_text)) != std::string::npos;)
      text.replace(at, root_text.size(), "<root>");
    return text;
  };
  const Checker checker(expect, refs);
  Findings findings;
  std::set<std::size_t> seen;
  std::size_t disks = 0;
  for (std::size_t prefix = 1; prefix <= record->size(); ++prefix) {
    const bool finished = prefix == record->size();
    for (const CrashDisk& crash : record->crash_disks(prefix)) {
      const std::size_t key = std::hash<std::string>{}(disk_key(crash.disk) + (finished ? "finished" : ""));
      if (!seen.insert(key).second) continue;
      ++disks;
      write_disk(crash.disk, runner.root());
      const std::string where = fmt::format("POWER CUT after step {} of {} ({}), {}", prefix, record->size(),
                                            shown(record->step(prefix - 1).shown), crash.how);
      findings.add(where, checker.after_power_cut(snapshot(runner.root()), finished));
      Run next = runner.run("start");
      findings.add(where + "; then the next start", checker.after_start(snapshot(runner.root()), next));
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("power cuts: %s %zu steps, %zu disks, %.1f s\n", operation.c_str(), record->size(), disks, seconds);
  std::fflush(stdout);
  findings.report(operation + " (power cut)");
}

Expectations data_only() { return Expectations{}; }

Expectations self_update_expectations() {
  Expectations expect;
  expect.writable = {"data", "apps"};
  expect.app = "apps/QOR Varnholt.app";
  expect.allowed_beside_app = {".QOR Varnholt.app.new", ".QOR Varnholt.app.old"};
  return expect;
}

TEST(Faults, AddCopyFolder) { check_operation("add-copy-folder", data_only()); }
TEST(Faults, AddCopyZip) { check_operation("add-copy-zip", data_only()); }
TEST(Faults, Repair) { check_operation("repair", data_only()); }
TEST(Faults, DosFilesBeforePlay) { check_operation("dos-files", data_only()); }
TEST(Faults, GameFileUpdate) { check_operation("game-update", data_only()); }
TEST(Faults, SettingsSave) { check_operation("settings-save", data_only()); }
TEST(Faults, StartAfterACrashDuringAnAdd) { check_operation("start-after-add-crash", data_only()); }
TEST(Faults, StartAfterACrashDuringASwapByRenames) { check_operation("start-after-swap-crash", data_only()); }

TEST(Faults, SelfUpdate) { check_operation("self-update", self_update_expectations()); }
TEST(Faults, SelfUpdateByRenames) {
  Expectations expect = self_update_expectations();
  expect.app_named_by_next_start = true;
  check_operation("self-update-by-renames", expect);
}

TEST(PowerCuts, AddCopyFolder) { check_power_cuts("add-copy-folder", data_only()); }
TEST(PowerCuts, AddCopyZip) { check_power_cuts("add-copy-zip", data_only()); }
TEST(PowerCuts, Repair) { check_power_cuts("repair", data_only()); }
TEST(PowerCuts, DosFilesBeforePlay) { check_power_cuts("dos-files", data_only()); }
TEST(PowerCuts, GameFileUpdate) { check_power_cuts("game-update", data_only()); }
TEST(PowerCuts, SettingsSave) { check_power_cuts("settings-save", data_only()); }
TEST(PowerCuts, StartAfterACrashDuringAnAdd) { check_power_cuts("start-after-add-crash", data_only()); }
TEST(PowerCuts, StartAfterACrashDuringASwapByRenames) { check_power_cuts("start-after-swap-crash", data_only()); }
TEST(PowerCuts, SelfUpdate) { check_power_cuts("self-update", self_update_expectations()); }
TEST(PowerCuts, SelfUpdateByRenames) {
  Expectations expect = self_update_expectations();
  expect.app_named_by_next_start = true;
  check_power_cuts("self-update-by-renames", expect);
}

}  // namespace
}  // namespace qor::faults
