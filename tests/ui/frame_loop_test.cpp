/*
 * Checks what one step of the launcher's state does without any window: which repaint it asks for,
 * when it counts as busy, what becomes of dropped paths and how the result of an update check is
 * taken in. Each test sets up a state, puts a pending channel or a sleeping child process into it,
 * and calls advance_state on a new Frame, mostly through repaint_of. The state carries over from
 * step to step while the frame does not, so the order of the calls is part of what is tested.
 */
#include "main/frame_loop.hpp"

#include "core/channel.hpp"
#include "ui/headless_ui.hpp"
#include "ui/ui_state.hpp"

#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

namespace qor::test {
namespace {

using namespace std::chrono_literals;

// Only `state` outlives the call: a dropped path is offered in this one frame, so whatever shows
// up after a later call must have been kept in the state.
std::optional<std::chrono::nanoseconds> repaint_of(LauncherState& state,
                                                   std::vector<std::filesystem::path> dropped = {}) {
  Frame frame;
  frame.dropped = std::move(dropped);
  advance_state(state, frame);
  return frame.repaint_after();
}

TEST(FrameLoop, TimedRepaintsFollowWhatIsPending) {
  UiWorld world;
  LauncherState state = make_state(world, true);
  EXPECT_EQ(repaint_of(state), std::nullopt) << "nothing pending asks for no repaint";

  // Nothing is sent through `tx`, so the check stays pending for as long as the test needs it.
  auto [tx, rx] = make_channel<UpdateCheckResult>();
  state.update_check = std::move(rx);
  EXPECT_EQ(repaint_of(state), std::chrono::nanoseconds(200ms));

  pid_t child = start_sleeper();
  state.emulator_run.child = child;
  EXPECT_EQ(repaint_of(state), std::chrono::nanoseconds(200ms)) << "the earliest request wins";
  state.update_check.reset();
  // With the check gone only the child process is left to ask, which shows its own slower 500 ms.
  EXPECT_EQ(repaint_of(state), std::chrono::nanoseconds(500ms));
  stop_child(child);
}

TEST(FrameLoop, BusyWhileTheEmulatorOrASelfUpdateRuns) {
  UiWorld world;
  LauncherState state = make_state(world, true);
  Frame frame;
  EXPECT_FALSE(advance_state(state, frame));

  auto [tx, rx] = make_channel<SelfUpdateResult>();
  state.self_update = SelfUpdateRun{std::make_shared<DownloadProgress>(0), std::move(rx)};
  Frame during_update;
  EXPECT_TRUE(advance_state(state, during_update));
  EXPECT_EQ(during_update.repaint_after(), std::chrono::nanoseconds(200ms));
  // The finished half is cleared first, so that the busy answer below can come only from the child
  // process.
  state.self_update.reset();

  pid_t child = start_sleeper();
  state.emulator_run.child = child;
  Frame during_play;
  EXPECT_TRUE(advance_state(state, during_play));
  stop_child(child);
}

// A dropped text file gives the "not a folder or zip" text; a dropped empty folder gives the
// "no GAME.EXE" text. Which one shows says which drop was taken.
struct Drops {
  std::filesystem::path text_file;
  std::filesystem::path empty_folder;
};

Drops make_drops(const UiWorld& world) {
  Drops d{world.dir / "notes.txt", world.dir / "empty"};
  write(d.text_file, "hello");
  std::filesystem::create_directories(d.empty_folder);
  return d;
}

TEST(FrameLoop, OnlyTheFirstDroppedPathIsAdded) {
  UiWorld world;
  LauncherState state = make_state(world, false);
  Drops drops = make_drops(world);
  // Both paths come in one frame. Had the folder been taken, or taken last, the status would be
  // the "No GAME.EXE" text.
  repaint_of(state, {drops.text_file, drops.empty_folder});
  EXPECT_EQ(state.status, "Please pick the game's folder, or a .zip file of it.");
  EXPECT_TRUE(state.status_is_error);
}

TEST(FrameLoop, DropsWhileBusyAreIgnoredAndNotKept) {
  UiWorld world;
  LauncherState state = make_state(world, false);
  Drops drops = make_drops(world);
  pid_t child = start_sleeper();
  state.emulator_run.child = child;
  repaint_of(state, {drops.text_file});
  // The text file would have set an error at once, so an empty status means the drop was passed
  // over in this frame.
  EXPECT_EQ(state.status, "");
  stop_child(child);
  repaint_of(state);  // notices the end: the farewell or the error text, not the drop's
  EXPECT_NE(state.status, "Please pick the game's folder, or a .zip file of it.");
}

TEST(FrameLoop, DropsWhileOnlyTheUpdateCheckIsPendingAreAdded) {
  UiWorld world;
  LauncherState state = make_state(world, false);
  Drops drops = make_drops(world);
  auto [tx, rx] = make_channel<UpdateCheckResult>();
  state.update_check = std::move(rx);
  // A pending check asks for repaints but does not block a drop: the folder is answered in the
  // same step.
  repaint_of(state, {drops.empty_folder});
  EXPECT_EQ(state.status, "No GAME.EXE in that folder (or the folders inside it).");
}

TEST(FrameLoop, TheUpdateCheckDeliversOneResult) {
  UiWorld world;
  LauncherState state = make_state(world, true);
  auto [tx, rx] = make_channel<UpdateCheckResult>();
  state.update_check = std::move(rx);
  repaint_of(state);
  EXPECT_TRUE(state.update_check.has_value()) << "nothing arrived yet";

  UpdateCheckResult result;
  result.launcher_update = LauncherUpdate{"0.3.0", ManifestEntry{"macos", "new.dmg", std::string(64, 'a'), 10}};
  result.errors = {"launcher.txt: boom"};
  tx.send(result);
  repaint_of(state);
  EXPECT_FALSE(state.update_check.has_value());
  ASSERT_TRUE(state.launcher_update.has_value());
  EXPECT_EQ(state.launcher_update->version, "0.3.0");
  EXPECT_NE(slurp(world.data_dir() / "update.log").find("launcher.txt: boom\n"), std::string::npos);

  // The receiving end went away with `update_check`. An empty result would clear `launcher_update`
  // if it were taken in, so the value still being there proves it was not.
  tx.send(UpdateCheckResult{});  // nobody listens any more
  repaint_of(state);
  EXPECT_TRUE(state.launcher_update.has_value()) << "a second result is never received";
}

// What the launcher keeps of a result: the launcher update as it now stands, and a game update
// still waiting when the new result brings none.
TEST(FrameLoop, AResultWithoutUpdatesClearsTheLauncherUpdateAndKeepsAWaitingGameUpdate) {
  UiWorld world;
  LauncherState state = make_state(world, true);
  auto [tx, rx] = make_channel<UpdateCheckResult>();
  state.update_check = std::move(rx);
  state.launcher_update = LauncherUpdate{"0.2.9", {}};
  state.pending_game_update = GameUpdate{"1.5.9", {{"QOR.COM", "old"}}};

  // Handed over directly, without the channel, so both rules are tested apart from the receiving.
  keep_update_check(state, UpdateCheckResult{});
  EXPECT_FALSE(state.update_check) << "the check is over";
  EXPECT_FALSE(state.launcher_update) << "a result without one clears it";
  ASSERT_TRUE(state.pending_game_update) << "a waiting one stays";
  EXPECT_EQ(state.pending_game_update->version, "1.5.9");

  // A result that brings both kinds replaces both: the waiting 1.5.9 gives way to 1.6.
  UpdateCheckResult result;
  result.launcher_update = LauncherUpdate{"0.3", {"macos", "a.dmg", std::string(64, 'a'), 1}};
  result.game_update = GameUpdate{"1.6", {{"QOR.COM", "new"}}};
  keep_update_check(state, result);
  ASSERT_TRUE(state.launcher_update);
  EXPECT_EQ(state.launcher_update->version, "0.3");
  EXPECT_EQ(state.pending_game_update->version, "1.6");
}

TEST(FrameLoop, AGameUpdateWaitsForTheGameAndReplacesTheFarewell) {
  UiWorld world;
  LauncherState state = make_state(world, true);
  // The folder starts without QOR.COM, so the file can appear only when the update is put in.
  std::filesystem::create_directories(game_folder(world.data_dir()));
  pid_t child = start_sleeper();
  state.emulator_run.child = child;

  auto [tx, rx] = make_channel<UpdateCheckResult>();
  state.update_check = std::move(rx);
  UpdateCheckResult result;
  result.game_update = GameUpdate{"1.6.0-abc", {{"QOR.COM", "new lobby"}}};
  tx.send(result);
  repaint_of(state);
  EXPECT_TRUE(state.pending_game_update.has_value()) << "waits while the game runs";
  EXPECT_FALSE(std::filesystem::exists(game_folder(world.data_dir()) / "QOR.COM"));

  stop_child(child);
  // The emulator here is a plain process the test already reaped; give poll_emulator a real one.
  state.emulator_run.child = start_sleeper();
  ::kill(*state.emulator_run.child, SIGTERM);
  ::usleep(200 * 1000);
  // This single step has to notice the end of the process, write the waiting update and set the
  // status. The pause before it gives the signalled process time to end. The status shows 1.6.0,
  // while the settings keep the full 1.6.0-abc.
  repaint_of(state);
  EXPECT_FALSE(state.emulator_run.active());
  EXPECT_EQ(state.status, "The Hall program (QOR.COM) is updated to 1.6.0.");
  EXPECT_EQ(slurp(game_folder(world.data_dir()) / "QOR.COM"), "new lobby");
  EXPECT_EQ(state.settings.dos_version, "1.6.0-abc");
}

}  // namespace
}  // namespace qor::test
