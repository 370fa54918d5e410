// The fault shim itself: which calls it counts, that a failed call really did nothing, that the
// kill comes at the call, and that children start unarmed. The fault suite's findings are only
// as good as these.
#include "platform/spawn.hpp"
#include "support/test_support.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qor::faults {
namespace {

namespace fs = std::filesystem;

// What one run of the probe program left behind, read back from files in the test's folder after
// it ended.
struct Probe {
  int wait_status = 0;
  std::string out;
  // "calls N" after a counting run, "hit N" with the call and its path where a call was failed or
  // killed.
  std::string report;
  std::string trace;
};

// Runs the probe program with the shim preloaded and waits for it. `at` is the number of the
// counted call that `action` applies to, starting from 1; counting runs leave it at 0.
Probe probe(const fs::path& dir, const std::vector<std::string>& steps, const std::string& action = "COUNT",
            long at = 0) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    // Drops inherited shim settings and preloads, so the values added below are the only ones and
    // an outer run cannot affect the result.
    if (!std::string_view(*entry).starts_with("QOR_FAULT_") && !std::string_view(*entry).starts_with("LD_PRELOAD=")) {
      env.emplace_back(*entry);
    }
  }
  const fs::path report = dir / "report.txt";
  const fs::path trace = dir / "trace.txt";
  const fs::path out = dir / "out.txt";
  // A file left by an earlier run in the same folder would otherwise be read as this run's result.
  fs::remove(report);
  fs::remove(trace);
  env.push_back(std::string("LD_PRELOAD=") + QOR_FAULT_SHIM);
  env.push_back("QOR_FAULT_ACTION=" + action);
  env.push_back(fmt::format("QOR_FAULT_AT={}", at));
  env.push_back("QOR_FAULT_REPORT=" + report.string());
  env.push_back("QOR_FAULT_TRACE=" + trace.string());
  int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  SpawnRequest request;
  request.program = QOR_SHIM_PROBE;
  request.args = steps;
  request.out = StreamTarget::descriptor(out_fd);
  request.environment = env;
  auto end = run_and_wait(request);
  ::close(out_fd);
  EXPECT_TRUE(end.has_value());
  Probe result;
  // With glibc, -1 reads as neither exited nor signalled, so the tests' ASSERT checks on the
  // status stop there.
  result.wait_status = end ? end->wait_status : -1;
  result.out = test::slurp(out);
  result.report = test::slurp(report);
  result.trace = test::slurp(trace);
  return result;
}

// The call names of a trace, in order ("3 open /x" -> "open").
std::vector<std::string> calls_of(const std::string& trace, const fs::path& dir) {
  std::vector<std::string> calls;
  std::size_t start = 0;
  while (start < trace.size()) {
    std::size_t end = trace.find('\n', start);
    std::string line = trace.substr(start, end - start);
    // Cuts the leading number. The loop after it handles lines with two paths: "7 rename /t/a ->
    // /t/c" becomes "rename a -> c" for folder /t. The folder's own path has no slash after it and
    // stays whole, as the fsync entry expects.
    line = line.substr(line.find(' ') + 1);
    // Keep the call and the name below the folder: "open a".
    std::string::size_type at;
    while ((at = line.find(dir.string() + "/")) != std::string::npos) line.erase(at, dir.string().size() + 1);
    calls.push_back(line);
    start = end + 1;
  }
  return calls;
}

// Builds one probe argument, such as "create:/t/a". Steps with two paths get the second appended
// after another colon, so the paths themselves must not contain one.
std::string in(const test::TempDir& dir, const std::string& step, const std::string& name) {
  return step + ":" + (dir / name).string();
}

// Mixes calls that should count with ones that should not: those before arming and after
// disarming, read-only opens, the pipe, standard output and the child's write. Standard output is
// a regular file here, so it is not left out merely for being a terminal or pipe.
TEST(FaultShim, CountsOnlyWriteLikeCallsOnFilesWhileArmed) {
  test::TempDir dir;
  Probe p = probe(
      dir.path(),
      {in(dir, "create", "before"), "arm", in(dir, "read", "before"), in(dir, "create", "a"), in(dir, "append", "a"),
       "pipe", "stdout", "fsync-folder:" + dir.path().string(), in(dir, "mkdir", "sub"), in(dir, "create", "b"),
       in(dir, "rename", "a") + ":" + (dir / "c").string(), in(dir, "renameat2", "c") + ":" + (dir / "b").string(),
       in(dir, "unlink", "c"), in(dir, "fopen", "d"), in(dir, "remove", "d"), in(dir, "rmdir", "sub"),
       in(dir, "child", "e"), "disarm", in(dir, "create", "after")});
  ASSERT_TRUE(WIFEXITED(p.wait_status)) << p.out;
  // The append step gives two calls, an open and a write; create a, fsync, mkdir, create b,
  // rename, renameat2, unlink, fopen, remove and rmdir give one each, making 12.
  EXPECT_EQ(p.report, "calls 12\n");
  EXPECT_EQ(calls_of(p.trace, dir.path()),
            (std::vector<std::string>{"open a", "open a", "write a", "fsync " + dir.path().string(), "mkdir sub",
                                      "open b", "rename a -> c", "syscall:renameat2 c -> b", "unlink c", "fopen d",
                                      "remove d", "rmdir sub"}));
  // The child's own write went through, uncounted.
  EXPECT_EQ(test::slurp(dir / "e"), "child\n");
}

// Runs each case with the step between "arm" and a further create, so the output shows the chosen
// call failing with the right error and the one after it succeeding.
TEST(FaultShim, TheFailedCallDoesNothingAndEveryOtherCallWorks) {
  struct Case {
    std::string step;        // the step, {} standing for the folder
    long at;                 // which counted call of the step fails
    std::string file;        // a file to look at afterwards
    std::string content;     // its content then; "-" for absent
  };
  // The append step appears twice since it makes two counted calls: 1 fails its open and 2 fails
  // its write, and the file must stay as it was either way.
  const Case cases[] = {
      {"create:{}/new", 1, "new", "-"},
      {"append:{}/old", 1, "old", "old"},
      {"append:{}/old", 2, "old", "old"},
      {"rename:{}/old:{}/moved", 1, "moved", "-"},
      {"renameat2:{}/old:{}/other", 1, "other", "other"},
      {"unlink:{}/old", 1, "old", "old"},
      {"remove:{}/old", 1, "old", "old"},
      {"mkdir:{}/folder", 1, "folder", "-"},
      {"fopen:{}/stdio", 1, "stdio", "-"},
      {"fsync-folder:{}", 1, "old", "old"},
  };
  for (const char* action : {"ENOSPC", "EIO"}) {
    for (const auto& c : cases) {
      // A fresh folder per case, because the next one expects "old" and "other" as written here
      // and its own target absent.
      test::TempDir dir;
      test::write(dir / "old", "old");
      test::write(dir / "other", "other");
      std::string step = c.step;
      for (std::string::size_type at; (at = step.find("{}")) != std::string::npos;) step.replace(at, 2, dir.path());
      Probe p = probe(dir.path(), {"arm", step, in(dir, "create", "after")}, action, c.at);
      const std::string name = step.substr(0, step.find(':'));
      // The action's name doubles as the expected text, since the probe prints the symbolic name
      // of the errno it got.
      EXPECT_EQ(p.out, fmt::format("arm ok\n{} {}\ncreate ok\n", name, action)) << c.step << " " << action;
      // The space after the number keeps "hit 1" from matching "hit 12".
      EXPECT_NE(p.report.find(fmt::format("hit {} ", c.at)), std::string::npos) << p.report;
      const std::string now = fs::exists(dir / c.file) ? test::slurp(dir / c.file) : "-";
      EXPECT_EQ(now, c.content) << c.step << " " << action;
      EXPECT_TRUE(fs::exists(dir / "after")) << "the next call did not go through: " << c.step;
    }
  }
}

TEST(FaultShim, TheKillComesAtTheCall) {
  test::TempDir dir;
  Probe p = probe(dir.path(), {"arm", in(dir, "create", "a"), in(dir, "create", "b"), in(dir, "create", "c")}, "KILL",
                  2);
  ASSERT_TRUE(WIFSIGNALED(p.wait_status));
  EXPECT_EQ(WTERMSIG(p.wait_status), SIGKILL);
  // The probe flushes its output after each step, so the first create is reported even though the
  // process dies in the second.
  EXPECT_EQ(p.out, "arm ok\ncreate ok\n");
  EXPECT_TRUE(fs::exists(dir / "a"));
  // Shows that the kill comes before the real open, which would have created the file.
  EXPECT_FALSE(fs::exists(dir / "b"));
  EXPECT_EQ(p.report, "hit 2 open " + (dir / "b").string() + "\n");
}

// The fault is set for call 1. If the early create or the child's write were counted, the fault
// would fall there and the last create would succeed.
TEST(FaultShim, ChildrenAndCallsBeforeArmingAreNotCounted) {
  test::TempDir dir;
  Probe p = probe(dir.path(),
                  {in(dir, "create", "early"), "arm", in(dir, "child", "from child"), in(dir, "create", "mine")},
                  "ENOSPC", 1);
  // The error lands on the last create, which makes it the first counted call.
  EXPECT_EQ(p.out, "create ok\narm ok\nchild ok\ncreate ENOSPC\n");
  EXPECT_EQ(test::slurp(dir / "from child"), "child\n");
  EXPECT_FALSE(fs::exists(dir / "mine"));
}

}  // namespace
}  // namespace qor::faults
