// The file operations as the kernel sees them, through strace: where the kernel cannot copy a
// file, the game folder is written from memory and a copy that fails fails the add; and every
// file is on the disk before its name is, every name before the next step (the order a power
// cut needs). What a kill, a failed call or a full disk leaves is the fault suite's (tests/faults).
#include "core/settings.hpp"
#include "fixture/game_fixture.hpp"
#include "game/add_copy.hpp"
#include "game_test_support.hpp"
#include "platform/spawn.hpp"
#include "platform/temporary.hpp"

#include <fcntl.h>
#include <map>
#include <set>
#include <sstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace qor {
namespace {

namespace fs = std::filesystem;
using test::GameEnv;

// Runs the operation under strace with `injection` (strace's -e options, traced calls included):
// what the operation printed.
std::expected<std::string, std::string> run_under_strace(const std::vector<std::string>& injection,
                                                         const std::vector<std::string>& operation,
                                                         const fs::path& output) {
  const auto strace = find_on_path("strace");
  if (!strace) return std::unexpected(std::string("strace is needed for this test (scripts/setup installs it)"));
  const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) return std::unexpected(std::string("cannot open the output file"));
  SpawnRequest request;
  request.program = *strace;
  // -f: the flushes of a set are made by threads of their own, and each thread is a tracee
  // counted on its own.
  request.args = {"-f", "-qq", "-o", "/dev/null"};
  request.args.insert(request.args.end(), injection.begin(), injection.end());
  request.args.push_back("--");
  request.args.push_back(QOR_FILE_OPERATION);
  request.args.insert(request.args.end(), operation.begin(), operation.end());
  request.out = StreamTarget::descriptor(out);
  auto ended = run_and_wait(request);
  ::close(out);
  if (!ended) return std::unexpected(ended.error());
  return test::slurp(output);
}

// Copies a folder tree as it is.
void copy_tree(const fs::path& from, const fs::path& to) {
  fs::remove_all(to);
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

// The names of the launcher's temporaries left in the folders start-up looks at.
std::string temporaries(const fs::path& data_dir) {
  std::string found;
  for (const auto& folder : {data_dir, original_folder(data_dir), game_folder(data_dir)}) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
      if (is_temporary_name(it->path().filename().string())) found += " " + it->path().filename().string();
    }
  }
  return found;
}

// The 30 game files of a folder as text: each one's content, or that it is absent.
std::string game_files(const fs::path& folder) {
  std::string out;
  for (const auto& name : test::game_copy_names()) {
    out += name + (fs::exists(folder / name) ? "=" + test::slurp(folder / name) : " absent") + "\n";
  }
  return out;
}

class SystemCalls : public testing::Test {
 protected:
  GameEnv env;
  fs::path copy_a = env.tmp / "copy-a";
  fs::path copy_b = env.tmp / "copy-b";
  void SetUp() override {
    test::CopyOptions b;
    b.game_exe_variant = 1;
    b.with_disk_1 = false;
    ASSERT_TRUE(test::write_game_copy(copy_a));
    ASSERT_TRUE(test::write_game_copy(copy_b, b));
  }
  // The data folder after adding copy A, at `prepared`.
  std::string prepare(const fs::path& prepared) {
    env.data_dir = prepared;
    Outcome outcome = add_game_copy(env.data_dir, env.settings, env.emulator, copy_a);
    return test::shown(outcome) == "Your game files are in. Press Play!" ? "" : test::shown(outcome);
  }
};

// Runs the operation under strace with every copy_file_range from the `when`-th on failing with
// `error`: what the operation printed at its end.
std::expected<std::string, std::string> run_with_copies_failing(const std::string& error, int when,
                                                                const std::vector<std::string>& operation,
                                                                const fs::path& output) {
  return run_under_strace({"-e", "trace=copy_file_range", "-e",
                           "inject=copy_file_range:error=" + error + ":when=" + std::to_string(when) + "+"},
                          operation, output);
}

TEST_F(SystemCalls, TheGameFolderIsWrittenFromMemoryWhereTheKernelCannotCopyAndAFailedCopyFailsTheAdd) {
  // The game folder's files are copies of the pristine copy's, made by the kernel. A file system
  // that cannot copy that way gets them written from memory; a copy that fails is a failure of
  // the game folder, after the pristine copy went in.
  struct Case {
    const char* error;
    int when;
    std::string status;
    bool game_is_b;
  } cases[] = {
      {"EXDEV", 1, "Your game files are in. Press Play!", true},
      {"EINVAL", 1, "Your game files are in. Press Play!", true},
      {"EOPNOTSUPP", 2, "Your game files are in. Press Play!", true},
      {"ENOSPC", 3, "BODY.DAX: No space left on device", false},
      {"EIO", 1, "8X8D.DAX: Input/output error", false},
  };
  const fs::path data = env.tmp / "data";
  ASSERT_EQ(prepare(env.tmp / "prepared"), "");
  const std::string a = game_files(original_folder(env.tmp / "prepared"));
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.error) + " from copy " + std::to_string(c.when));
    copy_tree(env.tmp / "prepared", data);
    auto printed = run_with_copies_failing(
        c.error, c.when, {"add", data.string(), env.files_dir.string(), copy_b.string()}, env.tmp / "output");
    ASSERT_TRUE(printed) << printed.error();
    EXPECT_EQ(*printed, "finished: " + c.status + "\n");
    const std::string original = game_files(original_folder(data));
    EXPECT_NE(original, a) << "the pristine copy is the new one";
    EXPECT_EQ(game_files(game_folder(data)) == original, c.game_is_b);
    EXPECT_EQ(game_files(game_folder(data)) == a, !c.game_is_b);
    EXPECT_EQ(temporaries(data), "");
  }
}

// The system calls that put files on the disk, as strace shows them with -y: the paths the
// flushed descriptors name, and each rename's two paths.
struct DiskStep {
  enum Kind { Flush, Rename, Exchange } kind;
  fs::path path;  // the flushed path, or the rename's source
  fs::path to;    // the rename's destination
};

// The text between the n-th pair of quotation marks in a line of strace's output.
std::string quoted(const std::string& line, int n) {
  std::size_t at = 0;
  for (int i = 0; i <= n; ++i) {
    at = line.find('"', at);
    if (at == std::string::npos) return {};
    const std::size_t end = line.find('"', at + 1);
    if (i == n) return line.substr(at + 1, end - at - 1);
    at = end + 1;
  }
  return {};
}

std::vector<DiskStep> disk_steps(const std::string& log) {
  std::vector<DiskStep> steps;
  std::istringstream lines(log);
  std::map<std::string, std::string> unfinished;  // thread -> the start of a call it is in
  for (std::string line; std::getline(lines, line);) {
    // Traced with -f, every line starts with its thread's id, padded with spaces to a width. A
    // call that another thread's line interrupts comes in two parts; it counts where it ends.
    const std::size_t digits = line.find_first_not_of("0123456789");
    const std::string thread = line.substr(0, digits);
    if (digits != std::string::npos && digits > 0 && line[digits] == ' ') {
      line.erase(0, line.find_first_not_of(' ', digits));
    }
    constexpr std::string_view CUT = " <unfinished ...>";
    if (line.ends_with(CUT)) {
      unfinished[thread] = line.substr(0, line.size() - CUT.size());
      continue;
    }
    if (line.starts_with("<... ")) {
      const std::size_t resumed = line.find(" resumed>");
      if (resumed == std::string::npos || !unfinished.contains(thread)) continue;
      line = unfinished[thread] + line.substr(resumed + std::string_view(" resumed>").size());
      unfinished.erase(thread);
    }
    if (line.ends_with("= -1") || line.find(" = -1 ") != std::string::npos) continue;  // failed calls did nothing
    if (line.starts_with("fsync(")) {
      const auto open = line.find('<'), close = line.find(">)");
      if (open != std::string::npos && close != std::string::npos) {
        steps.push_back({DiskStep::Flush, line.substr(open + 1, close - open - 1), {}});
      }
    } else if (line.starts_with("rename(")) {
      steps.push_back({DiskStep::Rename, quoted(line, 0), quoted(line, 1)});
    } else if (line.starts_with("renameat2(")) {
      steps.push_back({line.find("RENAME_EXCHANGE") != std::string::npos ? DiskStep::Exchange : DiskStep::Rename,
                       quoted(line, 0), quoted(line, 1)});
    }
  }
  return steps;
}

// Every name given to new content points to content already flushed, and every folder that got
// a new name is flushed before a name changes anywhere else: a power cut then finds the old state
// or the new one, and never a later step without an earlier one.
std::string flush_problems(const std::vector<DiskStep>& steps) {
  std::set<std::string> flushed;  // paths whose content is on the disk, as they are now named
  std::string problems;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const auto& step = steps[i];
    if (step.kind == DiskStep::Flush) {
      flushed.insert(step.path.string());
      continue;
    }
    if (!flushed.contains(step.path.string())) problems += step.path.string() + " renamed unflushed\n";
    // The content moves with its name; a folder's flushed files move with it.
    std::set<std::string> moved;
    for (const auto& path : flushed) {
      const std::string from = step.path.string(), to = step.to.string();
      if (path == from) {
        moved.insert(to);
      } else if (path.starts_with(from + "/")) {
        moved.insert(to + path.substr(from.size()));
      } else if (step.kind == DiskStep::Exchange && path == to) {
        moved.insert(from);
      } else if (step.kind == DiskStep::Exchange && path.starts_with(to + "/")) {
        moved.insert(from + path.substr(to.size()));
      } else {
        moved.insert(path);
      }
    }
    flushed = std::move(moved);
    // The folder is flushed before anything is renamed in another folder, so that the names
    // reach the disk in the order they were given.
    bool folder_flushed = false;
    for (std::size_t j = i + 1; j < steps.size(); ++j) {
      if (steps[j].kind == DiskStep::Flush && steps[j].path == step.to.parent_path()) {
        folder_flushed = true;
        break;
      }
      if (steps[j].kind != DiskStep::Flush && steps[j].to.parent_path() != step.to.parent_path()) break;
    }
    if (!folder_flushed) problems += step.to.string() + " named but its folder not flushed in time\n";
  }
  return problems;
}

TEST_F(SystemCalls, EveryFileIsOnTheDiskBeforeItsNameIsAndEveryNameAfter) {
  const auto strace = find_on_path("strace");
  ASSERT_TRUE(strace) << "strace is needed for this test (scripts/setup installs it)";
  ASSERT_EQ(prepare(env.tmp / "data"), "");
  env.settings.server = "elsewhere:5000";
  ASSERT_TRUE(save_settings(env.data_dir, env.settings));
  struct Case {
    const char* what;
    std::vector<std::string> operation;
  } cases[] = {
      {"adding a copy over another", {"add", env.data_dir.string(), env.files_dir.string(), copy_b.string()}},
      {"repairing", {"repair", env.data_dir.string(), env.files_dir.string()}},
      {"the DOS-side files for a new server", {"dos", env.data_dir.string(), env.files_dir.string()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (std::string(c.what) == "repairing") fs::remove(game_folder(env.data_dir) / "GEO.DAX");
    if (std::string(c.what) == "the DOS-side files for a new server") {
      test::write(game_folder(env.data_dir) / "QOR.CFG", "NAME=Hero\r\n");
    }
    SpawnRequest request;
    request.program = *strace;
    request.args = {"-f",
                    "-y",
                    "-qq",
                    "-s",
                    "4096",
                    "-o",
                    (env.tmp / "trace").string(),
                    "-e",
                    "trace=fsync,rename,renameat2",
                    "--",
                    QOR_FILE_OPERATION};
    request.args.insert(request.args.end(), c.operation.begin(), c.operation.end());
    request.out = StreamTarget::null_device();
    auto ended = run_and_wait(request);
    ASSERT_TRUE(ended && ended->exited_cleanly());
    const auto steps = disk_steps(test::slurp(env.tmp / "trace"));
    EXPECT_GT(steps.size(), 3u);
    EXPECT_EQ(flush_problems(steps), "");
  }
}

}  // namespace
}  // namespace qor
