// The app the release rehearsal assembled (scripts/package-macos --rehearse), started as a player
// starts it: nothing named by the environment but a data folder. It must find the emulator and the
// DOS files inside itself, take the player's copy and offer PLAY.
#include "dosbox/fake_dosbox_record.hpp"
#include "e2e/launcher_process.hpp"
#include "fixture/game_fixture.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

namespace qor::test {
namespace {

namespace fs = std::filesystem;

TEST(RehearsedApp, StartsWithOnlyADataFolderAndPlaysFromWhatItCarries) {
  TempDir dir;
  auto data = dir / "data";
  ASSERT_TRUE(write_game_copy(dir / "My Game" / "QOR"));
  // The player's copy of the app, somewhere the build never was, its lobby program marked as its
  // own: whatever the launcher finds must come from inside this copy.
  const fs::path app = dir / "Applications" / "QOR Varnholt.app";
  std::error_code ec;
  fs::create_directories(app.parent_path(), ec);
  fs::copy(QOR_REHEARSED_APP, app, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  ASSERT_FALSE(ec) << ec.message();
  write(app / "Contents/Resources/files/QOR.COM",
        slurp(app / "Contents/Resources/files/QOR.COM") + "; this copy's own");
  // The launcher's own variables are all unset; only the fake emulator is told where to write what
  // it saw, which the launcher neither reads nor sets.
  LauncherProcess launcher(app / "Contents/MacOS/qor-varnholt",
                           {{"QOR_DATA", data.string()},
                            {"QOR_DOSBOX", std::nullopt},
                            {"QOR_FILES", std::nullopt},
                            {"QOR_UPDATE_BASE", std::nullopt},
                            {"FAKE_DOSBOX_RECORD", (dir / "record.txt").string()},
                            {"FAKE_DOSBOX_EXIT", "0"}},
                           {(dir / "My Game").string()});
  ASSERT_TRUE(launcher.wait_for_window()) << launcher.stderr_text();

  // The copy is in, with the DOS files the app carries beside it.
  for (const auto& name : game_copy_names()) {
    EXPECT_TRUE(fs::is_regular_file(data / "original" / name)) << name;
  }
  for (const char* name : {"QOR.COM", "QORSETUP.COM", "HALL.DAX"}) {
    EXPECT_EQ(slurp(data / "game" / "QOR" / name), slurp(app / "Contents/Resources/files" / name)) << name;
  }

  // PLAY starts the emulator inside the app.
  ASSERT_TRUE(click_play(launcher));
  auto record = wait_for_fake_dosbox_record((dir / "record.txt").string());
  ASSERT_TRUE(record.has_value()) << "PLAY did not start the emulator\n" << launcher.stderr_text();
  ASSERT_FALSE(record->args.empty());
  EXPECT_EQ(fs::weakly_canonical(record->args.front()),
            fs::weakly_canonical(app / "Contents/Resources/dosbox/DOSBox Staging.app/Contents/MacOS/dosbox"));
  EXPECT_TRUE(record->resources.has_value()) << "the emulator did not find its resources beside it";

  ASSERT_TRUE(launcher.close_window());
  EXPECT_EQ(launcher.wait_exit(), 0);
}

}  // namespace
}  // namespace qor::test
