#include "dosbox/fake_dosbox_record.hpp"
#include "e2e/launcher_process.hpp"
#include "fixture/game_fixture.hpp"
#include "support/test_support.hpp"

#include <csignal>
#include <gtest/gtest.h>
#include <thread>

namespace qor::test {
namespace {

// The player's copy given on the command line is in when start-up ends, and PLAY, clicked in the
// real window, starts the emulator with the launcher's configuration.
TEST(PlayEndToEnd, ACopyOnTheCommandLineIsAddedAndPlayStartsTheEmulator) {
  TempDir dir;
  auto data = dir / "data with spaces";
  ASSERT_TRUE(write_game_copy(dir / "My Game" / "QOR"));
  LauncherProcess launcher(QOR_TEST_LAUNCHER,
                           {{"QOR_DATA", data.string()},
                            {"QOR_UPDATE_BASE", "http://127.0.0.1:9/"},
                            {"QOR_DOSBOX", QOR_FAKE_DOSBOX},
                            {"FAKE_DOSBOX_RECORD", (dir / "record.txt").string()},
                            {"FAKE_DOSBOX_EXIT", "0"}},
                           {(dir / "My Game").string()});
  ASSERT_TRUE(launcher.wait_for_window()) << launcher.stderr_text();

  for (const auto& name : game_copy_names()) {
    EXPECT_TRUE(std::filesystem::is_regular_file(data / "original" / name)) << name;
    EXPECT_EQ(slurp(data / "game" / "QOR" / name), slurp(dir / "My Game" / "QOR" / name)) << name;
  }
  for (const char* name : {"QOR.COM", "QORSETUP.COM", "HALL.DAX", "QORRUN.BAT", "GAME.CFG", "QOR.CFG"}) {
    EXPECT_TRUE(std::filesystem::is_regular_file(data / "game" / "QOR" / name)) << name;
  }
  EXPECT_NE(slurp(data / "settings.json").find("\"dos_version\": \"1.5.0-0fd5254\""), std::string::npos);

  ASSERT_TRUE(click_play(launcher));
  auto record = wait_for_fake_dosbox_record((dir / "record.txt").string());
  ASSERT_TRUE(record.has_value()) << "the emulator was not started";
  EXPECT_EQ(record->args.size(), 7u);
  EXPECT_EQ(record->working_dir, data.string());
  ASSERT_TRUE(record->conf.has_value());
  EXPECT_NE(record->conf->find("call QORRUN\nexit\n"), std::string::npos);
  EXPECT_NE(slurp(data / "dosbox.log").size(), 0u);

  ASSERT_TRUE(launcher.close_window());
  EXPECT_EQ(launcher.wait_exit(), 0);
}

// Closing the launcher while the game runs neither stops the emulator nor waits for it: the
// launcher ends at once and the emulator plays on to its own end.
TEST(PlayEndToEnd, ClosingTheLauncherLeavesTheEmulatorRunning) {
  TempDir dir;
  auto data = dir / "data";
  ASSERT_TRUE(write_game_copy(dir / "My Game" / "QOR"));
  const auto gate = dir / "the game may end";
  const auto ended = dir / "ended";
  // Whatever happens, the fake is let go before the folder goes.
  struct OpenGate {
    std::filesystem::path gate;
    ~OpenGate() { write(gate, ""); }
  } open_gate{gate};
  LauncherProcess launcher(QOR_TEST_LAUNCHER,
                           {{"QOR_DATA", data.string()},
                            {"QOR_UPDATE_BASE", "http://127.0.0.1:9/"},
                            {"QOR_DOSBOX", QOR_FAKE_DOSBOX},
                            {"FAKE_DOSBOX_RECORD", (dir / "record.txt").string()},
                            {"FAKE_DOSBOX_WAIT_FILE", gate.string()},
                            {"FAKE_DOSBOX_ENDED", ended.string()},
                            {"FAKE_DOSBOX_EXIT", "0"}},
                           {(dir / "My Game").string()});
  ASSERT_TRUE(launcher.wait_for_window()) << launcher.stderr_text();
  ASSERT_TRUE(click_play(launcher));
  auto record = wait_for_fake_dosbox_record((dir / "record.txt").string());
  ASSERT_TRUE(record.has_value()) << "the emulator was not started";
  ASSERT_GT(record->pid, 0);

  // The fake waits up to a minute for its gate; a launcher that waited for it would not be done
  // within the limit.
  ASSERT_TRUE(launcher.close_window());
  EXPECT_EQ(launcher.wait_exit(std::chrono::seconds(20)), 0);
  EXPECT_EQ(::kill(record->pid, 0), 0) << "the emulator was stopped with the launcher";
  EXPECT_FALSE(std::filesystem::exists(ended));

  // Let the game end: the emulator gets there by itself.
  write(gate, "");
  for (int i = 0; i < 300 && !std::filesystem::exists(ended); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(slurp(ended), "0") << "the emulator did not run to its end";
}

}  // namespace
}  // namespace qor::test
