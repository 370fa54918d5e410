/*
 * Checks that handing a folder, a link or the keyboard settings over to the desktop starts the
 * right tool with the right arguments, does not hold up the launcher and leaves no unreaped child.
 * Fake tools, shell scripts placed first on PATH, append what they were called with to a log,
 * which the tests poll because the tools run on their own. Reaping is judged by counting zombie
 * children in /proc, and a separate test shows that this count does notice one.
 */
#include "mac/system_actions.hpp"

#include "platform/detached_child.hpp"
#include "support/test_support.hpp"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace qor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void write_script(const fs::path& path, const std::string& body) {
  test::write(path, "#!/bin/sh\n" + body);
  // Replaces the permissions of the new file. Without the execute bit the script could not be
  // started as a tool.
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

// Waits (bounded) until the file holds something; the tools run on their own.
std::string wait_for_text(const fs::path& path) {
  // At most 500 rounds of 10 ms, about 5 seconds. A text without a newline at its end counts as
  // still being written, and when time runs out whatever is there is returned for the caller's
  // comparison to report.
  for (int i = 0; i < 500; ++i) {
    std::string text = test::slurp(path);
    if (!text.empty() && text.back() == '\n') return text;
    std::this_thread::sleep_for(10ms);
  }
  return test::slurp(path);
}

// The children of this process that ended but were never waited for (read from /proc, so
// counted on Linux only; elsewhere the count is 0 and the reaping checks prove nothing).
int zombie_children() {
  if (!fs::is_directory("/proc/self")) return 0;
  int zombies = 0;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::string stat = test::slurp(entry.path() / "stat");
    // The program's name stands in parentheses in this line and may itself contain spaces or ")",
    // so the fields are read from after the last one: first the state, then the parent's process
    // id.
    auto close = stat.rfind(')');
    // A process can end between the listing and the read, and many entries of /proc are no
    // processes at all. Both give no usable text and are passed over.
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == ::getpid() && state == 'Z') {
      ++zombies;
    }
  }
  return zombies;
}

TEST(KeyboardSettings, TheFirstInstalledDesktopSettingsProgramIsUsed) {
  struct Case {
    std::vector<std::string> installed;
    std::optional<std::pair<std::string, std::string>> command;
  };
#if defined(__APPLE__)
  const Case cases[] = {
      {{"open"}, std::pair<std::string, std::string>{"open", "-b"}},
      {{}, std::nullopt},
  };
#else
  // The first row has two programs installed and expects the GNOME one, which fixes the order of
  // preference. A lone xdg-open gives no command, as it is not a settings program.
  const Case cases[] = {
      {{"gnome-control-center", "systemsettings"},
       std::pair<std::string, std::string>{"gnome-control-center", "keyboard"}},
      {{"systemsettings"}, std::pair<std::string, std::string>{"systemsettings", "kcm_keyboard"}},
      {{"systemsettings5"}, std::pair<std::string, std::string>{"systemsettings5", "kcm_keyboard"}},
      {{"xdg-open"}, std::nullopt},
      {{}, std::nullopt},
  };
#endif
  for (const auto& c : cases) {
    auto find = [&](const std::string& name) -> std::optional<fs::path> {
      for (const auto& installed : c.installed) {
        if (installed == name) return fs::path("/fake/bin") / name;
      }
      return std::nullopt;
    };
    auto command = keyboard_settings_command(find);
    // Stops the test on a mismatch, so after the next line both sides are known to hold a command
    // and may be read.
    ASSERT_EQ(command.has_value(), c.command.has_value());
    if (!command) continue;
    EXPECT_EQ(command->program, fs::path("/fake/bin") / c.command->first);
    ASSERT_FALSE(command->args.empty());
    EXPECT_EQ(command->args.front(), c.command->second);
  }
}

#if defined(__APPLE__)
TEST(KeyboardSettings, MacArgumentsNameTheKeyboardPane) {
  auto command = keyboard_settings_command([](const std::string&) { return fs::path("/usr/bin/open"); });
  ASSERT_TRUE(command);
  EXPECT_EQ(command->args, (std::vector<std::string>{"-b", "com.apple.systempreferences",
                                                     "/System/Library/PreferencePanes/Keyboard.prefPane"}));
}
#endif

struct FakeToolsFixture : ::testing::Test {
  test::TempDir temp;
  fs::path bin = temp / "bin";
  fs::path log = temp / "tool.log";
  std::optional<test::ScopedEnv> path_env;

  void SetUp() override {
    fs::create_directories(bin);
    // The scripts' folder comes first, so a fake tool hides a real one of the same name. The
    // system folders stay on the path for commands the scripts call, such as sleep.
    path_env.emplace("PATH", bin.string() + ":/usr/bin:/bin");
  }
  // A tool that writes its name and arguments, one per line, then a blank line.
  void fake_tool(const std::string& name) {
    write_script(bin / name,
                 "{ echo \"" + name + "\"; for a in \"$@\"; do echo \"$a\"; done; echo; } >> '" + log.string() + "'\n");
  }
};

TEST_F(FakeToolsFixture, OpenWithSystemHandsTheTargetOverAndReapsTheHelper) {
#if defined(__APPLE__)
  fake_tool("open");
  const std::string tool = "open";
#else
  fake_tool("xdg-open");
  const std::string tool = "xdg-open";
#endif
  open_with_system("/data/Mein Spiel ü/game/QOR");
  EXPECT_EQ(wait_for_text(log), tool + "\n/data/Mein Spiel ü/game/QOR\n\n");
  // Starts at -1 so that the loop counts at least once. The helper may end a little after its log
  // is written, so the count gets up to 3 seconds to settle at 0.
  int zombies = -1;
  for (int i = 0; i < 300 && zombies != 0; ++i) {
    std::this_thread::sleep_for(10ms);
    zombies = zombie_children();
  }
  EXPECT_EQ(zombies, 0);
}

TEST_F(FakeToolsFixture, OpenWithSystemNeverWaitsForTheHelper) {
#if defined(__APPLE__)
  const std::string tool = "open";
#else
  const std::string tool = "xdg-open";
#endif
  // The tool sleeps for 3 seconds and the call must return in under 2, so a call that waited for
  // the tool to end could not pass.
  write_script(bin / tool, "echo started >> '" + log.string() + "'\nsleep 3\n");
  auto before = std::chrono::steady_clock::now();
  open_with_system("https://varnholt.example/join.php#launcher");
  EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
  EXPECT_EQ(wait_for_text(log), "started\n");
}

TEST_F(FakeToolsFixture, OpenKeyboardSettingsStartsTheDesktopsPanel) {
#if defined(__APPLE__)
  fake_tool("open");
  const std::string expected =
      "open\n-b\ncom.apple.systempreferences\n/System/Library/PreferencePanes/Keyboard.prefPane\n\n";
#else
  fake_tool("systemsettings");
  const std::string expected = "systemsettings\nkcm_keyboard\n\n";
#endif
  open_keyboard_settings();
  EXPECT_EQ(wait_for_text(log), expected);
}

TEST_F(FakeToolsFixture, MissingToolsAreIgnored) {
  // Drops the system folders, and no fake tool was made, so neither call finds a program to start.
  path_env.emplace("PATH", bin.string());
  open_with_system("/tmp");
  open_keyboard_settings();
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(fs::exists(log));
}

TEST(ZombieCount, SeesAChildThatWasNotWaitedFor) {
  if (!fs::is_directory("/proc/self")) GTEST_SKIP() << "no /proc to count zombies in";
  // The reaping checks above rely on this count noticing an unreaped child.
  SpawnRequest request;
  request.program = "/bin/true";
  auto pid = spawn_process(request);
  ASSERT_TRUE(pid);
  int zombies = 0;
  for (int i = 0; i < 300 && zombies == 0; ++i) {
    std::this_thread::sleep_for(10ms);
    zombies = zombie_children();
  }
  // Exactly one: a child left over from an earlier test in this process would be counted as well.
  // Waiting for the child then takes it out of the process table, and the count falls to 0.
  EXPECT_EQ(zombies, 1);
  ASSERT_TRUE(wait_child(*pid));
  EXPECT_EQ(zombie_children(), 0);
}

// The failure to start comes back from the call itself, although the program would have run on its
// own.
TEST(StartDetached, AProgramThatCannotStartReportsTheSystemsText) {
  SpawnRequest request;
  request.program = "/nonexistent/tool";
  auto started = start_detached(request);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "No such file or directory");
}

}  // namespace
}  // namespace qor
