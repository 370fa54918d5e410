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
//   - what an operation must never change (its Expectations) stays byte for byte as it was;
//   - and the next start, in a fresh process, sweeps every leftover temporary from the data
//     folder and shows the first-run or the ready form as "original" says, without an error;
//     where a copy goes in, the game folder then holds one whole copy, never newer than
//     "original".
// The loop over N ends at the first N the operation no longer reaches. checker.hpp has the
// checks, which the other modes share.
//
// The power-cut mode (`PowerCuts.*`) runs each operation once with the shim recording what it
// changed, and checks the same promises on every disk a power cut could leave at each step of
// that record (power_cut.hpp has the model, README.md the choices). The full-disk mode is in
// full_disk_test.cpp.
#include "checker.hpp"
#include "disk_tree.hpp"
#include "operation_runner.hpp"
#include "power_cut.hpp"

#include <chrono>
#include <cstdio>
#include <fmt/format.h>
#include <functional>
#include <gtest/gtest.h>
#include <set>

namespace qor::faults {
namespace {

namespace fs = std::filesystem;

void check_operation(const std::string& operation, const Expectations& expect) {
  const WorkFolderRemover remover{work_folder(operation)};
  Runner runner(operation, work_folder(operation));
  References refs;
  long total = 0;
  make_references(runner, refs, total);
  if (::testing::Test::HasFatalFailure()) return;

  const Checker checker(expect, refs);
  Findings findings;
  findings.add("the plain run", checker.plain_run());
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
  findings.add("the plain run", checker.plain_run());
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

TEST(Faults, AddCopyFolder) { check_operation("add-copy-folder", adding_a_copy()); }
TEST(Faults, AddCopyOverAnother) { check_operation("add-copy-over-another", adding_over_another()); }
TEST(Faults, AddCopyZip) { check_operation("add-copy-zip", adding_a_copy()); }
TEST(Faults, Repair) { check_operation("repair", repairing()); }
TEST(Faults, DosFilesBeforePlay) { check_operation("dos-files", writing_dos_files()); }
TEST(Faults, GameFileUpdate) { check_operation("game-update", data_only()); }
TEST(Faults, SettingsSave) { check_operation("settings-save", data_only()); }
TEST(Faults, StartWithARejectedSettingsFile) {
  check_operation("start-with-rejected-settings", keeping_rejected_settings());
}
TEST(Faults, StartAfterACrashDuringAnAdd) { check_operation("start-after-add-crash", data_only()); }
TEST(Faults, StartAfterACrashDuringASwapByRenames) { check_operation("start-after-swap-crash", data_only()); }

TEST(Faults, SelfUpdate) { check_operation("self-update", self_updating()); }
TEST(Faults, SelfUpdateByRenames) {
  Expectations expect = self_updating();
  expect.app_named_by_next_start = true;
  check_operation("self-update-by-renames", expect);
}

TEST(PowerCuts, AddCopyFolder) { check_power_cuts("add-copy-folder", adding_a_copy()); }
TEST(PowerCuts, AddCopyOverAnother) { check_power_cuts("add-copy-over-another", adding_over_another()); }
TEST(PowerCuts, AddCopyZip) { check_power_cuts("add-copy-zip", adding_a_copy()); }
TEST(PowerCuts, Repair) { check_power_cuts("repair", repairing()); }
TEST(PowerCuts, DosFilesBeforePlay) { check_power_cuts("dos-files", writing_dos_files()); }
TEST(PowerCuts, GameFileUpdate) { check_power_cuts("game-update", data_only()); }
TEST(PowerCuts, SettingsSave) { check_power_cuts("settings-save", data_only()); }
TEST(PowerCuts, StartWithARejectedSettingsFile) {
  check_power_cuts("start-with-rejected-settings", keeping_rejected_settings());
}
TEST(PowerCuts, StartAfterACrashDuringAnAdd) { check_power_cuts("start-after-add-crash", data_only()); }
TEST(PowerCuts, StartAfterACrashDuringASwapByRenames) { check_power_cuts("start-after-swap-crash", data_only()); }
TEST(PowerCuts, SelfUpdate) { check_power_cuts("self-update", self_updating()); }
TEST(PowerCuts, SelfUpdateByRenames) {
  Expectations expect = self_updating();
  expect.app_named_by_next_start = true;
  check_power_cuts("self-update-by-renames", expect);
}

}  // namespace
}  // namespace qor::faults
