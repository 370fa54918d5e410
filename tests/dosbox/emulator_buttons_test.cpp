// The main screen's two buttons that start the emulator, clicked in a headless window: what
// the fake emulator was asked to run, and what the DOS-side files look like afterwards.
#include "core/constants.hpp"
#include "core/launcher_state.hpp"
#include "dosbox/fake_dosbox_record.hpp"
#include "game/known_files.hpp"
#include "support/test_support.hpp"
#include "ui/headless_ui.hpp"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace qor::test {
namespace {

namespace fs = std::filesystem;

class EmulatorButtons : public ::testing::Test {
 protected:
  TempDir tmp;
  fs::path data = tmp / "data";
  fs::path files = tmp / "files";
  fs::path record = tmp / "record";
  ScopedEnv record_env{"FAKE_DOSBOX_RECORD", record.string()};
  ScopedEnv exit_env{"FAKE_DOSBOX_EXIT", std::nullopt};
  ScopedEnv sleep_env{"FAKE_DOSBOX_SLEEP_MS", std::nullopt};
  ScopedEnv gate_env{"FAKE_DOSBOX_WAIT_FILE", std::nullopt};
  HeadlessUi ui;
  LauncherState state;

  void SetUp() override {
    // A complete pristine copy shows the ready form with its PLAY button.
    for (const auto& row : known_game_files()) write(original_folder(data) / row.name, "x");
    fs::create_directories(game_folder(data));
    write(files / "QOR.COM", "shipped lobby");
    write(files / "QORSETUP.COM", "shipped setup");
    write(files / "HALL.DAX", "shipped hall");
    state.data_dir = data;
    state.settings = default_settings();
    state.emulator = EmulatorPaths{QOR_FAKE_DOSBOX, files};
    ui.settle(state);
  }

  // Clicks the button, then draws frames, as the window does, until the emulator has ended.
  FakeDosboxRecord click_and_play_out(std::string_view label) {
    fs::remove(record);
    EXPECT_TRUE(ui.click(state, label)) << label;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (state.emulator_run.active() && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      ui.run(state);
    }
    EXPECT_FALSE(state.emulator_run.active()) << "the emulator never ended";
    EXPECT_EQ(state.status, "Game closed. Farewell - may your road be safe.");
    return read_fake_dosbox_record(record.string()).value_or(FakeDosboxRecord{});
  }
};

TEST_F(EmulatorButtons, PlayRunsTheLobbyAndAccountAndPasswordRunsTheSetUpProgram) {
  const fs::path game = fs::canonical(game_folder(data));
  EXPECT_EQ(click_and_play_out("PLAY").ran, game / "QORRUN.BAT");
  EXPECT_EQ(click_and_play_out("Account and password...").ran, game / "QORSETUP.COM");
  EXPECT_EQ(click_and_play_out("PLAY").ran, game / "QORRUN.BAT");
}

// A game-file update installed newer lobby files; neither button puts the shipped ones back.
TEST_F(EmulatorButtons, NeitherButtonUndoesAnUpdatedLobbyProgram) {
  write(game_folder(data) / "QOR.COM", "updated lobby");
  state.settings.installed["QOR.COM"] = md5_hex("updated lobby");
  state.settings.dos_version = "1.6.0-abc1234";
  for (std::string_view label : {"PLAY", "Account and password..."}) {
    EXPECT_TRUE(click_and_play_out(label).ran.has_value()) << label;
    EXPECT_EQ(slurp(game_folder(data) / "QOR.COM"), "updated lobby") << label;
    EXPECT_EQ(state.settings.dos_version, "1.6.0-abc1234") << label;
    EXPECT_EQ(state.settings.installed["QOR.COM"], md5_hex("updated lobby")) << label;
  }
}

}  // namespace
}  // namespace qor::test
