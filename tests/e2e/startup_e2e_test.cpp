#include "core/constants.hpp"
#include "core/settings.hpp"
#include "e2e/launcher_process.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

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
