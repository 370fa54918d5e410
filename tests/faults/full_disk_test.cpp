// The full-disk mode: operations on a disk that really fills up, at every point of their work.
//
// The test root lies on a small RAM disk in a mount namespace of a child process, so the
// failures are the file system's own "No space left on device", not the shim's. The driver
// learns the two states as the other modes do, then runs the operation once per number of pages
// left free (0, 1, 2, ...) until it succeeds, and checks each run and the next start after it
// with the same Checker as a failed or killed run: old or new state, no temporaries, the next
// start clean, a reported success all done. A full disk is a failure met for real, so a failed
// run must also have taken back what it began and name the full disk as its reason. Each test
// also says which stages the full disk cut the operation at, so the coverage shows.
#include "checker.hpp"
#include "disk_tree.hpp"
#include "operation_runner.hpp"
#include "support/child.hpp"

#include <cstdio>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <set>

namespace qor::faults {
namespace {

namespace fs = std::filesystem;

// Room for the whole test root with every copy it holds at once; what the operation may use is
// what the filler leaves.
constexpr std::size_t DISK_BYTES = std::size_t{2} << 20;
constexpr std::size_t MOST_PAGES = DISK_BYTES / 4096;

// Where each run ended, after its next start ("original new, game old", ", finished" once
// the operation succeeded), one a line; or what went wrong.
std::string run_on_full_disks(const std::string& operation, const Expectations& expect) {
  const std::string folder = operation + ".full-disk";
  const WorkFolderRemover remover{work_folder(folder)};
  // The child's failures print as they happen (flushed before it ends); it says that some did.
  return test::run_in_child([&]() -> std::string {
    const fs::path disk = work_folder(folder) / "disk";
    if (auto failed = test::mount_small_disk(disk, DISK_BYTES); !failed.empty()) return failed;
    Runner runner(operation, work_folder(folder), disk / "root");
    References refs;
    long total = 0;
    make_references(runner, refs, total);
    if (::testing::Test::HasFatalFailure()) return "no reference states";

    const Checker checker(expect, refs);
    Findings findings;
    findings.add("the plain run", checker.plain_run());
    std::set<std::string> stages;
    bool finished = false;
    for (std::size_t pages = 0; pages <= MOST_PAGES && !finished; ++pages) {
      Run run = runner.run("run", Action::Count, 0, false, {}, {fmt::format("QOR_FREE_PAGES={}", pages)});
      finished = run.exited_cleanly() && run.line("outcome") == "ok";
      const std::string where = fmt::format("{} pages free; outcome: {} {}", pages, run.line("outcome"),
                                            run.line("status"));
      if (!run.exited_cleanly()) {
        findings.add(where, {{"the operation ends with a result", run.how_it_ended() + ": " + run.err}});
      } else if (!finished && !run.line("status").ends_with("No space left on device")) {
        findings.add(where, {{"a failure names the full disk", run.line("status")}});
      }
      findings.add(where, checker.after_fault(snapshot(runner.root()), run));
      if (!finished) findings.add(where, checker.after_failure(snapshot(runner.root())));
      Run next = runner.run("start");
      const Tree after_start = snapshot(runner.root());
      findings.add(where + "; then the next start", checker.after_start(after_start, next));
      stages.insert(checker.stage(after_start) + (finished ? ", finished" : ""));
    }
    findings.report(operation + " (full disk)");
    std::string out = finished ? "" : "never finished\n";
    for (const auto& stage : stages) out += stage + "\n";
    std::fflush(stdout);
    return ::testing::Test::HasFailure() ? "failed, see above\n" + out : out;
  });
}

TEST(FullDisks, AddingOverAGoodCopy) {
  // Unlike a first add, nothing fails once the game folder's copy is in: the old copy's room is
  // free again by then, and the configuration files need no rewrite.
  EXPECT_EQ(run_on_full_disks("add-copy-over-another", adding_over_another()),
            "original new, game new, finished\n"
            "original new, game old\n"
            "original old, game old\n");
}

TEST(FullDisks, AFirstAdd) {
  // Every stage of the add was reached by a full disk, and each ended in a whole state.
  EXPECT_EQ(run_on_full_disks("add-first-copy", adding_a_copy()),
            "original new, game new\n"  // the DOS-side files did not fit
            "original new, game new, finished\n"
            "original new, game old\n"
            "original old, game old\n");
}

TEST(FullDisks, ARepair) {
  // All of the game folder or none of it.
  EXPECT_EQ(run_on_full_disks("repair", repairing()),
            "original old, game new, finished\n"
            "original old, game old\n");
}

// Writes stop at 64 bytes, part-way through every game file: the file size limit fails them
// with EFBIG the way a full disk fails a bigger file with ENOSPC. The add fails at its first
// file, takes back what it began and leaves the good copy whole.
TEST(FullDisks, AddingOverAGoodCopyWithWritesCutShort) {
  const std::string operation = "add-copy-over-another";
  const std::string folder = operation + ".cut-short";
  const WorkFolderRemover remover{work_folder(folder)};
  Runner runner(operation, work_folder(folder));
  References refs;
  long total = 0;
  make_references(runner, refs, total);
  if (HasFatalFailure()) return;
  const Expectations expect = adding_over_another();
  const Checker checker(expect, refs);
  Findings findings;

  faults::Run run = runner.run("run", Action::Count, 0, false, {}, {"QOR_WRITE_LIMIT=64"});
  ASSERT_TRUE(run.exited_cleanly()) << run.how_it_ended() << ": " << run.err;
  EXPECT_EQ(run.line("outcome") + " " + run.line("status"), "error 8X8D.DAX: File too large");
  findings.add("writes cut short", checker.after_fault(snapshot(runner.root()), run));
  findings.add("writes cut short", checker.after_failure(snapshot(runner.root())));
  faults::Run next = runner.run("start");
  const Tree after_start = snapshot(runner.root());
  findings.add("writes cut short; then the next start", checker.after_start(after_start, next));
  EXPECT_EQ(checker.stage(after_start), "original old, game old");
  findings.report(operation + " (writes cut short)");
}

}  // namespace
}  // namespace qor::faults
