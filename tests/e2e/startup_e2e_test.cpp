#include "core/constants.hpp"
#include "core/settings.hpp"
#include "e2e/launcher_process.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace qor::test {
namespace {

// The environment every run gets: its own data folder, no reachable update source.
std::map<std::string, std::optional<std::string>> launcher_env(const std::filesystem::path& data) {
  return {{"QOR_DATA", data.string()}, {"QOR_UPDATE_BASE", "http://127.0.0.1:9/"}};
}

TEST(LauncherEndToEnd, OpensDrawsAndClosesLikeAWindow) {
  TempDir dir;
  auto data = dir / "data";
  write(data / "update" / "new.dmg", "left over from an interrupted update");
  LauncherProcess launcher(QOR_LAUNCHER, launcher_env(data));
  ASSERT_TRUE(launcher.wait_for_window()) << launcher.stderr_text();
  ASSERT_TRUE(launcher.close_window());
  EXPECT_EQ(launcher.wait_exit(), 0) << launcher.stderr_text();

  Settings expected = default_settings();
  expected.launcher_version = "0.2.2";
  EXPECT_EQ(slurp(data / "settings.json"), settings_text(expected));
  EXPECT_FALSE(std::filesystem::exists(data / "update"));
}

TEST(LauncherEndToEnd, ANewerStoredLauncherVersionStays) {
  TempDir dir;
  auto data = dir / "data";
  write(data / "settings.json", R"({"launcher_version": "0.3.0"})");
  LauncherProcess launcher(QOR_LAUNCHER, launcher_env(data));
  ASSERT_TRUE(launcher.wait_for_window()) << launcher.stderr_text();
  ASSERT_TRUE(launcher.close_window());
  EXPECT_EQ(launcher.wait_exit(), 0);
  EXPECT_NE(slurp(data / "settings.json").find("\"launcher_version\": \"0.3.0\""), std::string::npos);
}

TEST(LauncherEndToEnd, WithoutADisplayItSaysWhyAndExitsWithOne) {
  TempDir dir;
  auto env = launcher_env(dir / "data");
  env["DISPLAY"] = std::nullopt;
  env["WAYLAND_DISPLAY"] = std::nullopt;
  LauncherProcess launcher(QOR_LAUNCHER, env);
  EXPECT_EQ(launcher.wait_exit(), 1);
  std::string err = launcher.stderr_text();
  EXPECT_TRUE(err.starts_with("Error: ")) << err;
  EXPECT_TRUE(err.ends_with("\n")) << err;
}

}  // namespace
}  // namespace qor::test

namespace qor::test {
namespace {

// Text comes from the font atlas on the GPU: the banner's letters and the red line saying the
// emulator is missing are drawn in their colours, with solid pixels in their stems (a texture
// that is missing, or read in the wrong channels, draws no such pixels or fills whole boxes).
TEST(LauncherEndToEnd, TextIsDrawnInItsColours) {
  TempDir dir;
  LauncherProcess launcher(QOR_LAUNCHER, launcher_env(dir / "data"));
  ASSERT_TRUE(launcher.wait_for_window()) << launcher.stderr_text();
  constexpr unsigned BANNER_EDGE = 0xC8C8E0, BRIGHT_RED = 0xFF5555;
  std::optional<long> edge, red;
  // The first frame follows the window's mapping; a bounded wait for it.
  for (int i = 0; i < 100; ++i) {
    edge = launcher.count_pixels(BANNER_EDGE);
    red = launcher.count_pixels(BRIGHT_RED);
    if (edge.value_or(0) > 0 && red.value_or(0) > 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Ten letters at 25 points and two lines of 13-point text: stems, not filled boxes.
  EXPECT_GT(edge.value_or(0), 100);
  EXPECT_LT(edge.value_or(0), 2000);
  EXPECT_GT(red.value_or(0), 200);
  EXPECT_LT(red.value_or(0), 5000);
  ASSERT_TRUE(launcher.close_window());
  EXPECT_EQ(launcher.wait_exit(), 0);
}

// With a content scale of 2 the window opens at 640 x 540 points, that is 1280 x 1080 pixels, and
// everything is drawn at twice the size: the corner gem's face covers pixel (26, 26), which at
// scale 1 would be the border's outer gold band.
TEST(LauncherEndToEnd, AContentScaleOfTwoDoublesThePixelsNotTheLayout) {
  OwnDisplay display(192);
  ASSERT_FALSE(display.name().empty());
  // The launcher and this test's own X calls both go to the scaled server.
  ScopedEnv own("DISPLAY", display.name());
  TempDir dir;
  LauncherProcess launcher(QOR_LAUNCHER, launcher_env(dir / "data"));
  ASSERT_TRUE(launcher.wait_for_window()) << launcher.stderr_text();
  EXPECT_EQ(launcher.window_size(), (std::pair{1280, 1080}));
  EXPECT_EQ(launcher.pixel(26, 26), 0x00AA00u);                 // GEM_MID
  EXPECT_EQ(launcher.pixel(1280 - 27, 1080 - 27), 0x00AA00u);   // the far corner's gem
  EXPECT_EQ(launcher.pixel(1280 / 2, 1), 0xB9A24Au);             // GOLD, outer band
  ASSERT_TRUE(launcher.close_window());
  EXPECT_EQ(launcher.wait_exit(), 0);
}

}  // namespace
}  // namespace qor::test
