// "Yes, remove" answered on the real main screen, drawn headless, with the launcher idle: what
// the removal ends in is the screen's to act on. Gone: the window closes. Stopped: the player
// reads why, and the launcher stays open.
#include "core/data_layout.hpp"
#include "platform/spawn.hpp"
#include "ui/ready_screen.hpp"

#include "support/immutable.hpp"

#include <gtest/gtest.h>

namespace qor::test {
namespace {

namespace fs = std::filesystem;

// Marks a folder immutable (chattr +i): not even root may then delete anything directly in it.
// Taken off again at the end of the scope.
// Opens the question under Advanced and answers it.
void answer_yes(HeadlessUi& ui, LauncherState& state) {
  ASSERT_TRUE(ui.click(state, "Advanced"));
  ASSERT_TRUE(ui.click(state, "Remove from this Mac..."));
  ASSERT_TRUE(ui.click(state, "Yes, remove"));
}

TEST(RemovalAnswer, OnceEverythingIsGoneTheWindowCloses) {
  ReadyScreen screen;
  auto& [world, ui, state] = screen;
  // The test program is in no app bundle: only the data goes, and nothing of the real user's.
  ScopedEnv home("HOME", (world.dir / "home").string());
  answer_yes(ui, state);
  EXPECT_TRUE(state.close_requested);
  EXPECT_EQ(state.status, "");
  EXPECT_FALSE(state.status_is_error);
  EXPECT_FALSE(fs::exists(original_folder(world.data_dir())));
}

TEST(RemovalAnswer, AStoppedRemovalIsShownAndTheLauncherStays) {
  ReadyScreen screen;
  auto& [world, ui, state] = screen;
  ScopedEnv home("HOME", (world.dir / "home").string());
  {
    Immutable locked(original_folder(world.data_dir()));
    if (!locked.ok()) GTEST_SKIP() << "chattr +i does not work on this file system";
    answer_yes(ui, state);
  }
  EXPECT_FALSE(state.close_requested);
  EXPECT_EQ(state.status, "Operation not permitted");
  EXPECT_TRUE(state.status_is_error);
  EXPECT_TRUE(fs::is_directory(original_folder(world.data_dir())));
}

}  // namespace
}  // namespace qor::test
