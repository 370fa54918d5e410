/*
 * Runs the launcher's start-up against temporary folders and checks both the state it returns and
 * the files it leaves behind. The data folder's choice is tested first; the later tests share a
 * fixture that points the emulator, its files and the update source elsewhere through environment
 * variables before a start reads them. A start also launches an update check on a thread of its
 * own, so the fixture counts threads beforehand and waits for the number to fall back. The tests
 * of that thread hold it up with a socket that never answers, and read its presence and priority
 * from /proc.
 */
#include "core/constants.hpp"
#include "fixture/game_fixture.hpp"
#include "game/known_files.hpp"
#include "main/data_dir.hpp"
#include "main/startup.hpp"
#include "support/test_support.hpp"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <poll.h>
#include <sys/resource.h>
#include <thread>
#include <sys/socket.h>
#include <unistd.h>
#include <gtest/gtest.h>

namespace qor::test {
namespace {

// Null and empty differ in the first argument: empty gives the working folder, while null goes on
// to the home folder and, without one, to a relative folder.
TEST(DataDir, FromTheEnvironmentOrTheHomeFolder) {
  EXPECT_EQ(data_dir_for("/tmp/x", std::filesystem::path("/home/p")), "/tmp/x");
  EXPECT_EQ(data_dir_for("", std::filesystem::path("/home/p")), ".");
  EXPECT_EQ(data_dir_for(nullptr, std::filesystem::path("/home/p")),
            "/home/p/Library/Application Support/QOR Varnholt");
  EXPECT_EQ(data_dir_for(nullptr, std::nullopt), "./QOR Varnholt");

  {
    // QOR_DATA has to be unset here, or a value from the tester's own shell would decide the
    // result instead of HOME.
    ScopedEnv data("QOR_DATA", std::nullopt);
    ScopedEnv home("HOME", "/home/someone");
    EXPECT_EQ(resolve_data_dir(), "/home/someone/Library/Application Support/QOR Varnholt");
  }
  {
    ScopedEnv data("QOR_DATA", std::nullopt);
    ScopedEnv home("HOME", "");
    // An empty HOME falls back to the user database, never to the working directory.
    EXPECT_TRUE(resolve_data_dir().is_absolute()) << resolve_data_dir();
  }
  {
    ScopedEnv data("QOR_DATA", std::nullopt);
    ScopedEnv home("HOME", std::nullopt);
    EXPECT_TRUE(resolve_data_dir().is_absolute()) << resolve_data_dir();
  }
}

// Takes the settings by value, so the defaults that the other table rows compare against stay as
// they are.
Settings with_server(Settings settings, std::string server) {
  settings.server = std::move(server);
  return settings;
}

// Linux lists one entry in /proc/self/task for each thread of the process, so counting entries
// counts threads, the calling one included.
std::size_t thread_count() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

// Start-up in a temporary data folder; the update check is sent to a closed port.
class Startup : public testing::Test {
 protected:
  // Declared first because the variables below are built from its path; members are destroyed in
  // reverse, so the environment is restored before the folder object goes.
  TempDir dir;
  ScopedEnv base{"QOR_UPDATE_BASE", "http://127.0.0.1:9/"};
  ScopedEnv dosbox{"QOR_DOSBOX", (dir / "dosbox").string()};
  ScopedEnv files{"QOR_FILES", (dir / "files").string()};
  // Taken while the fixture is built, before a test body can start a check, so threads that were
  // already there are not waited for.
  std::size_t threads_before = thread_count();
  void SetUp() override { write(dir / "dosbox", "#!/bin/sh\n"); }
  // Nobody waits for a start's update check, and it runs at the lowest priority. It reads the
  // environment (the update source, libcurl's proxies), which the fixture restores next, and a
  // process must not end with it inside its network libraries: the test lets it finish first.
  void TearDown() override {
    // The limit keeps a stuck check from hanging the whole run; when it passes, teardown simply
    // goes on without failing the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (thread_count() > threads_before && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
};

TEST_F(Startup, FirstStartWritesTheDefaultsAndCleansTheWorkFolder) {
  auto data = dir / "deep" / "data";
  // A file two folders down shows that the whole tree is removed, not just an empty folder.
  write(data / "update" / "mnt" / "leftover", "x");
  LauncherState state = new_launcher_state(data, std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(data / "update"));
  EXPECT_TRUE(state.update_check.has_value());
  EXPECT_TRUE(state.emulator.has_value());
  EXPECT_EQ(state.status, "");
  // The same value is compared with the state and with the saved text, so a start that held one
  // thing and wrote another would fail.
  Settings expected = default_settings();
  expected.launcher_version = LAUNCHER_VERSION;
  EXPECT_EQ(state.settings, expected);
  EXPECT_EQ(slurp(data / "settings.json"), settings_text(expected));
}

// The stored version is raised but not lowered: 0.1.9 becomes LAUNCHER_VERSION, 0.3.0 stays. Once
// LAUNCHER_VERSION passes 0.3.0, the first literal has to grow too.
TEST_F(Startup, AStoredNewerLauncherVersionStays) {
  auto data = dir / "data";
  write(data / "settings.json", R"({"launcher_version": "0.3.0", "server": "mine:1"})");
  LauncherState state = new_launcher_state(data, std::nullopt);
  EXPECT_EQ(state.settings.launcher_version, "0.3.0");
  EXPECT_EQ(state.settings.server, "mine:1");
  write(data / "settings.json", R"({"launcher_version": "0.1.9"})");
  EXPECT_EQ(new_launcher_state(data, std::nullopt).settings.launcher_version, LAUNCHER_VERSION);
}

TEST_F(Startup, ARejectedSettingsFileIsKeptAsItWasBeforeTheDefaultsReplaceIt) {
  // A player's hand edit with one slip ("false" in quotes), their server and records with it.
  const std::string typo =
      "{\n  \"fullscreen\": \"false\",\n  \"server\": \"mine.example:7000\",\n"
      "  \"installed\": {\"QOR.COM\": \"0123456789abcdef0123456789abcdef\"}\n}\n";
  // In UTF-8 the byte E9 opens a three-byte sequence, and the full stop after it cannot continue
  // one. A hex digit straight after the escape would be read as part of it.
  const std::string latin1 = "{\"server\": \"caf\xE9.example:1\"}";  // not UTF-8
  const std::string valid = R"({"server": "mine:1"})";
  // A start writes its own version into the file, so the plain defaults would not match. The valid
  // case relies on this too: its one-key file comes back as all the defaults with that server.
  Settings defaults = default_settings();
  defaults.launcher_version = LAUNCHER_VERSION;
  struct Case {
    const char* what;
    std::optional<std::string> settings;  // settings.json before the start; nothing: none
    std::optional<std::string> aside;     // settings.json.rejected before the start
    bool aside_is_a_folder;               // a folder there instead, which no file can replace
    std::string settings_after;
    // Nothing here means the file must be absent, except where a folder is in the way; then its
    // path is not checked.
    std::optional<std::string> aside_after;
  } cases[] = {
      {"a typo in a hand-edited file", typo, std::nullopt, false, settings_text(defaults), typo},
      {"bytes that are not UTF-8", latin1, std::nullopt, false, settings_text(defaults), latin1},
      {"the newest rejection replaces an older one", typo, "older", false, settings_text(defaults), typo},
      {"a missing file is no rejection", std::nullopt, std::nullopt, false, settings_text(defaults), std::nullopt},
      {"a valid file is none either, and an older rejection stays", valid, "older", false,
       settings_text(with_server(defaults, "mine:1")), "older"},
      {"while its bytes cannot be kept, the file stays for the next start", typo, std::nullopt, true, typo,
       std::nullopt},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own folder, data0, data1 and so on, so no start sees the files of the one
    // before.
    const auto data = dir / ("data" + std::to_string(n++));
    std::filesystem::create_directories(data);
    if (c.settings) write(data / "settings.json", *c.settings);
    if (c.aside) write(data / "settings.json.rejected", *c.aside);
    // Writing a file inside makes the folder non-empty, so neither a rename onto it nor a plain
    // remove can clear the path.
    if (c.aside_is_a_folder) write(data / "settings.json.rejected" / "in the way", "x");
    LauncherState state = new_launcher_state(data, std::nullopt);
    EXPECT_EQ(state.status, "");
    EXPECT_EQ(slurp(data / "settings.json"), c.settings_after);
    if (c.aside_after) {
      EXPECT_EQ(slurp(data / "settings.json.rejected"), *c.aside_after);
    } else if (!c.aside_is_a_folder) {
      EXPECT_FALSE(std::filesystem::exists(data / "settings.json.rejected"));
    }
  }
}

TEST_F(Startup, ADataFolderThatCannotBeMadeIsReportedAndTheLauncherRunsOn) {
  // A plain file in the middle of a path makes creating the folder fail even for root, which a
  // folder without write permission would not.
  write(dir / "blocker", "a file where a folder should be");
  auto data = dir / "blocker" / "data";
  LauncherState state = new_launcher_state(data, std::nullopt);
  EXPECT_EQ(state.status, "Can't make " + data.string() + ": Not a directory");
  EXPECT_TRUE(state.status_is_error);
  EXPECT_EQ(state.settings.launcher_version, LAUNCHER_VERSION);
}

TEST_F(Startup, APathArgumentIsAddedAtStart) {
  auto data = dir / "data";
  write(dir / "readme.txt", "not a game");
  LauncherState refused = new_launcher_state(data, dir / "readme.txt");
  EXPECT_EQ(refused.status, "Please pick the game's folder, or a .zip file of it.");
  EXPECT_TRUE(refused.status_is_error);

  for (const char* name : {"QOR.COM", "QORSETUP.COM", "HALL.DAX"}) write(dir / "files" / name, name);
  ASSERT_TRUE(write_game_copy(dir / "copy" / "QOR"));
  // The path given is the parent of QOR, so the game has to be found one folder below it.
  LauncherState added = new_launcher_state(data, dir / "copy");
  EXPECT_EQ(added.status, "Your game files are in. Press Play!");
  EXPECT_FALSE(added.status_is_error);
  EXPECT_TRUE(pristine_copy_is_complete(data));
  EXPECT_EQ(added.settings.dos_version, "1.5.0-0fd5254");
}

TEST_F(Startup, AnEmptyQorDataMakesTheWorkingFolderTheDataFolderWithoutAFalseError) {
  const auto data = dir / "working";
  std::filesystem::create_directories(data);
  const auto before = std::filesystem::current_path();
  std::filesystem::current_path(data);
  // Optional, so the state can be built while QOR_DATA is empty and still be examined after that
  // block has ended.
  std::optional<LauncherState> state;
  {
    ScopedEnv empty("QOR_DATA", "");
    state.emplace(new_launcher_state(resolve_data_dir(), std::nullopt));
  }
  // The working folder belongs to the whole process; left changed, it would put later tests inside
  // this fixture's temporary folder.
  std::filesystem::current_path(before);
  EXPECT_EQ(state->status, "");
  EXPECT_FALSE(state->status_is_error);
  EXPECT_TRUE(std::filesystem::exists(data / "settings.json"));
}

TEST_F(Startup, WhatAnInterruptedRunLeftIsFinishedOrRemoved) {
  const auto data = dir / "data";
  const auto game = game_folder(data);
  write(data / "settings.json", R"({"server": "mine:1"})");
  write(data / "settings.json.qor-tmp-4242", R"({"server": "half)");
  write(data / "original.qor-tmp-4242-staged" / "GEO.DAX", "half a copy");
  write(game / "GEO.DAX", "old");
  // Of the temporaries, only this -ready folder is carried through: its file replaces the old
  // GEO.DAX. The others are dropped, and QOR.COM.NEW stays because its name lacks the qor-tmp
  // marker.
  write(game / "files.qor-tmp-4242-ready" / "GEO.DAX", "new");
  write(game / "QOR.CFG.qor-tmp-4242", "PHO");
  write(game / "CHAR1.SAV", "a saved hero");
  write(game / "QOR.COM.NEW", "the player's own");
  LauncherState state = new_launcher_state(data, std::nullopt);
  EXPECT_EQ(state.settings.server, "mine:1");
  std::vector<std::string> names;
  for (const auto& folder : {data, game}) {
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      names.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified, so the names are sorted. The comparison is exact, so any stray
  // temporary at the top of either folder fails it.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"CHAR1.SAV", "GEO.DAX", "QOR.COM.NEW", "game", "settings.json"}));
  EXPECT_EQ(slurp(game / "GEO.DAX"), "new");
  EXPECT_EQ(slurp(game / "QOR.COM.NEW"), "the player's own");
}

// A listening socket that never accepts: a client's connection waits in its queue for an answer
// that never comes, as with a server that hangs.
struct SilentServer {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int port = 0;
  // The kernel completes connections to a listening socket by itself, so a client can connect and
  // send its request without an accept.
  SilentServer() { port = listen_on_loopback(fd, 8); }
  ~SilentServer() { ::close(fd); }
};

TEST_F(Startup, ClosingNeverWaitsForTheUpdateCheckWhichStillEndsSoonAfter) {
  SilentServer server;
  ScopedEnv silent("QOR_UPDATE_BASE", "http://127.0.0.1:" + std::to_string(server.port) + "/");
  // Held by pointer so that the test can destroy the state at a chosen moment and time just that.
  auto state = std::make_unique<LauncherState>(new_launcher_state(dir / "data", std::nullopt));
  // The check's request waits in the server's queue; its own limit is ten minutes.
  pollfd asked{server.fd, POLLIN, 0};
  // A listening socket turns readable when a connection is waiting. Without this step the state
  // could be destroyed before the check had sent anything, and the timing would prove nothing.
  ASSERT_EQ(::poll(&asked, 1, 10000), 1) << "the update check never reached the server";
  const auto closing = std::chrono::steady_clock::now();
  state.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - closing, std::chrono::seconds(1)) << "closing waited for the check";
  // Asked to stop, the check gives its request up and its thread ends, though nobody waits for it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The server is still open and silent here, so the thread cannot be ending because its
  // connection was closed.
  while (thread_count() > threads_before && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(thread_count(), threads_before) << "the update check's thread is still running";
}

// The threads of this process whose nice value is `nice`, read as the system sees them.
std::vector<std::string> threads_at_nice(int nice) {
  std::vector<std::string> found;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream stat(task.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // The fields after the parenthesised name; nice is the 19th field of the whole line.
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string field;
    // Counting starts at 3 because the id and the name are already cut off. The cut is at the last
    // parenthesis, since a thread's name may itself contain spaces or parentheses.
    for (int i = 3; i <= 19 && rest >> field; ++i) {
      if (i == 19 && field == std::to_string(nice)) found.push_back(task.path().filename().string());
    }
  }
  return found;
}

TEST_F(Startup, TheUpdateCheckGivesWayToTheWindow) {
  SilentServer server;
  ScopedEnv silent("QOR_UPDATE_BASE", "http://127.0.0.1:" + std::to_string(server.port) + "/");
  // On Linux the nice value belongs to a thread, so the thread's id is asked for rather than the
  // process's.
  const int own = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
  if (own == 19) GTEST_SKIP() << "the tests themselves run at the lowest priority";
  const std::size_t lowest_before = threads_at_nice(19).size();
  LauncherState state = new_launcher_state(dir / "data", std::nullopt);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The new thread may not have lowered its priority yet when the start returns, so this polls.
  // The silent server keeps the check alive long enough to be seen.
  while (threads_at_nice(19).size() == lowest_before && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(threads_at_nice(19).size(), lowest_before + 1) << "the update check, at the lowest priority";
  EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())), own) << "the window's thread keeps its own";
}

}  // namespace
}  // namespace qor::test
