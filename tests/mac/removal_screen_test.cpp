// The removal confirmation on the real main screen, driven headless: its "Yes, remove" waits
// while the launcher is busy, as the button that opened it does.
#include "core/channel.hpp"
#include "ui/headless_ui.hpp"
#include "ui/ready_screen.hpp"
#include "ui/ui_state.hpp"

#include <functional>
#include <gtest/gtest.h>

namespace qor::test {
namespace {

namespace fs = std::filesystem;

bool enabled(const HeadlessUi& ui, std::string_view label) { return ui.find(label) && ui.find(label)->enabled; }

// The confirmation is opened while the launcher is idle; then the game starts (or a self-update
// does) with the confirmation still showing.
TEST(RemovalScreen, YesRemoveWaitsWhileTheLauncherIsBusy) {
  struct Case {
    const char* name;
    // Makes the state busy; returns what ends the busy spell.
    std::function<std::function<void()>(LauncherState&)> become_busy;
  };
  const Case cases[] = {
      {"playing",
       [](LauncherState& state) -> std::function<void()> {
         pid_t child = start_sleeper();
         state.emulator_run.child = child;
         return [child] { stop_child(child); };
       }},
      {"updating the launcher",
       [](LauncherState& state) -> std::function<void()> {
         auto [sender, receiver] = make_channel<SelfUpdateResult>();
         state.self_update = SelfUpdateRun{std::make_shared<DownloadProgress>(0), std::move(receiver)};
         state.launcher_update = LauncherUpdate{"0.3.0", {"macos", "a.dmg", std::string(64, '0'), 5}};
         // The worker's end of the channel stays open: no result arrives during the test.
         auto kept = std::make_shared<OneShotSender<SelfUpdateResult>>(std::move(sender));
         return [&state, kept] { state.self_update.reset(); };
       }},
  };
  for (const auto& c : cases) {
    ReadyScreen screen;
    auto& [world, ui, state] = screen;
    ASSERT_TRUE(ui.click(state, "Advanced")) << c.name;
    ASSERT_TRUE(ui.click(state, "Remove from this Mac...")) << c.name;
    ASSERT_TRUE(enabled(ui, "Yes, remove")) << c.name << ": idle, the removal may go ahead";

    auto end_busy = c.become_busy(state);
    ui.run(state);
    EXPECT_FALSE(enabled(ui, "Yes, remove")) << c.name;
    EXPECT_TRUE(enabled(ui, "Cancel")) << c.name << ": changing one's mind is always possible";

    ASSERT_TRUE(ui.click(state, "Yes, remove")) << c.name;
    EXPECT_TRUE(fs::is_directory(original_folder(world.data_dir()))) << c.name << ": nothing was deleted";
    EXPECT_TRUE(ui.screen_state.confirm_remove) << c.name;
    EXPECT_FALSE(state.close_requested) << c.name;
    EXPECT_EQ(state.status, "") << c.name;

    end_busy();
    ui.run(state);
    EXPECT_TRUE(enabled(ui, "Yes, remove")) << c.name << ": once idle again it may go ahead";
  }
}

}  // namespace
}  // namespace qor::test
