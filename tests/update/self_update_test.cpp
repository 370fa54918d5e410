// The self-update end to end: a real HTTP server on 127.0.0.1 serves the disk image, stand-ins of
// hdiutil, ditto and open on PATH act on the file system like the real tools, and the app bundle
// being replaced is laid out in a temporary folder.
#include "update/self_update.hpp"

#include "core/constants.hpp"
#include "main/frame_loop.hpp"
#include "platform/spawn.hpp"
#include "support/test_support.hpp"
#include "update/app_swap.hpp"
#include "update/digest.hpp"
#include "update/relaunch.hpp"
#include "update/local_server.hpp"
#include "update/test_keys.hpp"
#include "update/update_check.hpp"
#include "update/zig_programs.hpp"

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <csignal>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace qor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// ---- Pure parts --------------------------------------------------------------------------

TEST(SelfUpdatePercent, WholeNumbersAndAZeroSizeCountsAsOne) {
  struct Case {
    std::uint64_t received, size, percent;
  };
  const Case cases[] = {
      {0, 1000, 0},
      {9, 1000, 0},
      {10, 1000, 1},
      {999, 1000, 99},
      {1000, 1000, 100},
      {0, 0, 0},
      {5, 0, 500},
      {1, 3, 33},
      // No overflow with a huge counter.
      {UINT64_MAX, UINT64_MAX, 100},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(self_update_percent(c.received, c.size), c.percent) << c.received << "/" << c.size;
  }
}

TEST(SelfUpdateTexts, TheUpdateLine) {
  LauncherUpdate update{"0.3.0", {"macos", "qor-varnholt-0.3.0.dmg", std::string(64, 'a'), 2000}};
  EXPECT_EQ(self_update_running_text(update, 500), "Updating the launcher to 0.3.0... 25%");
  EXPECT_EQ(launcher_ready_text(update), "New launcher 0.3.0 is ready.");
  EXPECT_EQ(launcher_download_page(), "https://" + site_host() + "/join.php#launcher");
}

TEST(RelaunchArguments, OnlyQorVariablesInOrderWithTheAppLast) {
  std::string not_text = "QOR_BROKEN=\xff\xfe";
  std::string not_text_name = "QOR_\xc3=x";
  const char* environment[] = {"HOME=/Users/me",
                               "QOR_DATA=/Users/me/Game Data ü",
                               "PATH=/usr/bin",
                               not_text.c_str(),
                               "QOR_UPDATE_BASE=http://127.0.0.1:8080/download/",
                               "XQOR_NOT=1",
                               "qor_lower=1",
                               not_text_name.c_str(),
                               "QOR_EMPTY=",
                               "QOR_WITH_EQUALS=a=b",
                               nullptr};
  EXPECT_EQ(relaunch_open_arguments("/Applications/QOR Varnholt.app", environment),
            (std::vector<std::string>{"-n", "--env", "QOR_DATA=/Users/me/Game Data ü", "--env",
                                      "QOR_UPDATE_BASE=http://127.0.0.1:8080/download/", "--env", "QOR_EMPTY=", "--env",
                                      "QOR_WITH_EQUALS=a=b", "/Applications/QOR Varnholt.app"}));
  const char* none[] = {"HOME=/Users/me", nullptr};
  EXPECT_EQ(relaunch_open_arguments("/Applications/Mein QOR.app", none),
            (std::vector<std::string>{"-n", "/Applications/Mein QOR.app"}));
  // Started directly, the app gets this environment minus the QOR_ entries that cannot travel.
  EXPECT_EQ(relaunch_environment(environment),
            (std::vector<std::string>{"HOME=/Users/me", "QOR_DATA=/Users/me/Game Data ü", "PATH=/usr/bin",
                                      "QOR_UPDATE_BASE=http://127.0.0.1:8080/download/", "XQOR_NOT=1", "qor_lower=1",
                                      "QOR_EMPTY=", "QOR_WITH_EQUALS=a=b"}));
}

TEST(AppCopies, TheirNamesAndTheAppsOwnPath) {
  const fs::path apps = "/Applications";
  const fs::path app = apps / "QOR Varnholt.app";
  EXPECT_EQ(new_app_copy(app), apps / ".QOR Varnholt.app.new");
  EXPECT_EQ(old_app_copy(app), apps / ".QOR Varnholt.app.old");
  EXPECT_EQ(new_app_copy(app, 1), apps / ".QOR Varnholt.app.new");
  EXPECT_EQ(new_app_copy(app, 2), apps / ".QOR Varnholt.app.new-2");
  EXPECT_EQ(old_app_copy(app, 17), apps / ".QOR Varnholt.app.old-17");
  struct Case {
    std::string running, own;
  };
  const Case cases[] = {
      {"QOR Varnholt.app", "QOR Varnholt.app"},
      {".QOR Varnholt.app.new", "QOR Varnholt.app"},
      {".QOR Varnholt.app.old", "QOR Varnholt.app"},
      {".QOR Varnholt.app.new-2", "QOR Varnholt.app"},
      {".QOR Varnholt.app.old-12", "QOR Varnholt.app"},
      {".Mein-2 ü.app.old-3", "Mein-2 ü.app"},
      {".Mein-2.app.new", "Mein-2.app"},
      // Not a name the update gives: each number is written one way only, from 2 on.
      {".QOR Varnholt.app.old-02", ".QOR Varnholt.app.old-02"},
      {".QOR Varnholt.app.old-1", ".QOR Varnholt.app.old-1"},
      {".QOR Varnholt.app.old-", ".QOR Varnholt.app.old-"},
      {".QOR Varnholt.app.old-2x", ".QOR Varnholt.app.old-2x"},
      {"QOR Varnholt.app.new-2", "QOR Varnholt.app.new-2"},
      {"Mein-2.app", "Mein-2.app"},
  };
  for (const auto& c : cases) EXPECT_EQ(app_own_path(apps / c.running), apps / c.own) << c.running;
}

// The copies of an update beside the app, each holding one word.
struct AppCopiesFixture : ::testing::Test {
  test::TempDir apps;
  fs::path app = apps / "QOR Varnholt.app";

  void lay_out(const std::vector<std::pair<std::string, std::string>>& folders) {
    for (const auto& [name, word] : folders) test::write(apps / name / "word", word);
  }
  std::vector<std::string> names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(apps.path())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(AppCopiesFixture, TheOldAppGoesBackFromWhereTheLauncherRuns) {
  struct Case {
    const char* what;
    std::string running;
    std::string back;  // the word the app holds afterwards
  };
  const Case cases[] = {
      {"started from a numbered old copy", ".QOR Varnholt.app.old-2", "old 2"},
      {"started from the new copy of that pair", ".QOR Varnholt.app.new-2", "old 2"},
      {"started from the plain old copy", ".QOR Varnholt.app.old", "old"},
      {"started from the plain new copy", ".QOR Varnholt.app.new", "old"},
      {"no copy to go by: the first that moves", "QOR Varnholt.app", "old"},
  };
  for (const auto& c : cases) {
    fs::remove_all(apps.path());
    lay_out({{".QOR Varnholt.app.old", "old"},
             {".QOR Varnholt.app.old-2", "old 2"},
             {".QOR Varnholt.app.new", "new"},
             {".QOR Varnholt.app.new-2", "new 2"}});
    EXPECT_EQ(put_app_back_under_its_name(apps / c.running), app) << c.what;
    EXPECT_EQ(test::slurp(app / "word"), c.back) << c.what;
    // Each new copy stays where it was.
    EXPECT_EQ(test::slurp(apps / ".QOR Varnholt.app.new" / "word"), "new") << c.what;
    EXPECT_EQ(test::slurp(apps / ".QOR Varnholt.app.new-2" / "word"), "new 2") << c.what;
  }
  // An app under its name stays, whatever runs.
  fs::remove_all(apps.path());
  lay_out({{"QOR Varnholt.app", "app"}, {".QOR Varnholt.app.old-2", "old 2"}});
  EXPECT_EQ(put_app_back_under_its_name(apps / ".QOR Varnholt.app.old-2"), app);
  EXPECT_EQ(test::slurp(app / "word"), "app");
  EXPECT_EQ(test::slurp(apps / ".QOR Varnholt.app.old-2" / "word"), "old 2");
}

TEST_F(AppCopiesFixture, LeftoversGoAndThePlainNamesStay) {
  lay_out({{"QOR Varnholt.app", "app"},
           {".QOR Varnholt.app.new", "cut short"},
           {".QOR Varnholt.app.old-3", "old 3"},
           {".Other.app.old", "another app's"},
           {".QOR Varnholt.app.old-03", "not a copy's name"}});
  test::write(apps / "notes.txt", "mine");
  const AppCopies copies = free_app_copies(app);
  EXPECT_EQ(copies.new_copy, apps / ".QOR Varnholt.app.new");
  EXPECT_EQ(copies.old_copy, apps / ".QOR Varnholt.app.old");
  EXPECT_EQ(names(),
            (std::vector<std::string>{".Other.app.old", ".QOR Varnholt.app.old-03", "QOR Varnholt.app", "notes.txt"}));
}

// ---- End to end ----------------------------------------------------------------------------

void write_executable(const fs::path& path, const std::string& text) {
  test::write(path, text);
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec);
}

// An app's Info.plist as the build writes it, with the oldest macOS it asks for.
std::string info_plist(const std::string& version, const std::string& minimum_macos) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
         "\t<key>CFBundleExecutable</key>\n\t<string>qor-varnholt</string>\n"
         "\t<key>CFBundleShortVersionString</key>\n\t<string>" +
         version + "</string>\n\t<key>LSMinimumSystemVersion</key>\n\t<string>" + minimum_macos +
         "</string>\n</dict>\n</plist>\n";
}

// Lays out an app bundle whose launcher records how it was started into `started_log`.
void make_app(const fs::path& app, const std::string& version, const fs::path& started_log) {
  write_executable(app / "Contents" / "MacOS" / "qor-varnholt",
                   "#!/bin/sh\n{ echo \"" + version + "\"; env; } > '" + started_log.string() + ".tmp'\nmv '" +
                       started_log.string() + ".tmp' '" + started_log.string() + "'\n");
  test::write(app / "Contents" / "Info.plist", info_plist(version, "12.0"));
  test::write(app / "Contents" / "Resources" / "version.txt", version);
  test::write(app / "Contents" / "Resources" / "files" / "QOR.COM", "lobby " + version);
}

// The bytes of a "disk image" whose top level holds what `stage` holds (a tar archive, which
// the stand-in hdiutil unpacks on attach).
std::string make_disk_image(const fs::path& stage, const fs::path& out) {
  SpawnRequest tar;
  tar.program = find_on_path("tar").value_or("/usr/bin/tar");
  tar.args = {"-C", stage.string(), "-cf", out.string(), "."};
  auto end = run_and_wait(tar);
  EXPECT_TRUE(end && end->exited_cleanly());
  return test::slurp(out);
}

std::vector<std::string> folder_names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

struct SelfUpdateFixture : ::testing::Test {
  test::TempDir temp;
  fs::path data_dir = temp / "Daten für QOR";
  fs::path apps = temp / "Programme für Spieler";
  fs::path app = apps / "QOR Varnholt.app";
  fs::path tool_log = temp / "tools.log";
  fs::path started_log = temp / "started.log";
  // Serves the update source's files under /download/; a name it does not hold is a 404.
  test::LocalServer server;
  // The update source as a player's launcher may be given it: a folder, without a closing "/".
  std::string update_base = server.base() + "download";
  LauncherUpdate update;
  std::string image;
  std::vector<std::unique_ptr<test::ScopedEnv>> env;

  void SetUp() override {
    fs::create_directories(data_dir);
    make_app(app, "0.2.2", started_log);
    set_env("PATH", std::string(QOR_FAKE_TOOLS_DIR) + ":/usr/bin:/bin");
    set_env("QOR_UPDATE_BASE", update_base);
    set_env("FAKE_TOOL_LOG", tool_log.string());
    set_env("FAKE_HDIUTIL_ATTACH_FAILS", std::nullopt);
    publish_stage([&](const fs::path& stage) { make_app(stage / "QOR Varnholt.app", "0.3.0", started_log); });
  }

  void set_env(const std::string& name, std::optional<std::string> value) {
    env.push_back(std::make_unique<test::ScopedEnv>(name, std::move(value)));
  }

  // Builds a disk image from what `fill` puts into a staging folder, publishes it and makes the
  // signed entry describe it.
  template <class Fill>
  void publish_stage(Fill fill) {
    fs::path stage = temp / "stage";
    fs::remove_all(stage);
    fs::create_directories(stage);
    fill(stage);
    image = make_disk_image(stage, temp / "image.tar");
    fs::remove_all(stage);
    fs::remove(temp / "image.tar");
    update = LauncherUpdate{"0.3.0", {"macos", "qor-varnholt-0.3.0.dmg", sha256_hex(image), image.size()}};
    server.put("/download/" + update.entry.name, image);
  }

  SelfUpdateSetup setup_for(const fs::path& the_app) {
    SelfUpdateSetup setup = default_self_update_setup();
    setup.client.overall_limit = 30s;
    setup.client.connect_limit = 5s;
    setup.find_app = [the_app] { return std::optional<fs::path>(the_app); };
    return setup;
  }

  SelfUpdateResult run(SelfUpdateSetup setup, std::shared_ptr<DownloadProgress> progress = nullptr) {
    if (!progress) progress = std::make_shared<DownloadProgress>(0);
    auto [sender, receiver] = make_channel<SelfUpdateResult>();
    run_self_update(data_dir, update, progress, std::move(sender), std::move(setup));
    auto result = receiver.try_receive();
    EXPECT_TRUE(result.has_value()) << "the task sent no result";
    EXPECT_FALSE(receiver.try_receive().has_value()) << "the task sent more than one result";
    return result.value_or(std::unexpected(SelfUpdateFailure{"no result"}));
  }

  // What the relaunched launcher recorded (Linux starts it directly), waited for a bounded time.
  std::string wait_for_start() {
    std::string started;
    for (int i = 0; i < 500 && started.empty(); ++i) {
      std::this_thread::sleep_for(10ms);
      started = test::slurp(started_log);
    }
    return started;
  }

  std::string app_version(const fs::path& the_app) {
    return test::slurp(the_app / "Contents" / "Resources" / "version.txt");
  }

  std::string attach_line() const {
    fs::path work = data_dir / "update";
    return "hdiutil\nattach\n-nobrowse\n-readonly\n-noautoopen\n-mountpoint\n" + (work / "mnt").string() + "\n" +
           (work / "new.dmg").string() + "\n\n";
  }
  std::string detach_line() const {
    return "hdiutil\ndetach\n" + (data_dir / "update" / "mnt").string() + "\n-quiet\n\n";
  }
  std::string ditto_line(const fs::path& new_copy) const {
    return "ditto\n" + (data_dir / "update" / "mnt" / "QOR Varnholt.app").string() + "\n" + new_copy.string() + "\n\n";
  }
};

TEST_F(SelfUpdateFixture, SwapsTheAppInPlace) {
  auto progress = std::make_shared<DownloadProgress>(0);
  auto result = run(setup_for(app), progress);
  ASSERT_TRUE(result) << result.error().text;
  EXPECT_EQ(*result, app);
  EXPECT_EQ(app_version(app), "0.3.0");
  EXPECT_EQ(test::slurp(app / "Contents" / "Resources" / "files" / "QOR.COM"), "lobby 0.3.0");
  // Neither the new nor the old copy is left beside it.
  EXPECT_EQ(folder_names(apps), std::vector<std::string>{"QOR Varnholt.app"});
  EXPECT_EQ(progress->load(), image.size());
  // The disk image stays in the work folder until the next start; the mount point is gone.
  EXPECT_EQ(test::slurp(data_dir / "update" / "new.dmg"), image);
  EXPECT_FALSE(fs::exists(data_dir / "update" / "mnt"));
  EXPECT_EQ(test::slurp(tool_log), attach_line() + ditto_line(apps / ".QOR Varnholt.app.new") + detach_line());
}

TEST_F(SelfUpdateFixture, ARenamedAppIsReplacedUnderItsOwnName) {
  fs::path renamed = apps / "Mein QOR ü.app";
  fs::rename(app, renamed);
  auto result = run(setup_for(renamed));
  ASSERT_TRUE(result) << result.error().text;
  EXPECT_EQ(*result, renamed);
  EXPECT_EQ(app_version(renamed), "0.3.0");
  EXPECT_EQ(folder_names(apps), std::vector<std::string>{"Mein QOR ü.app"});
  EXPECT_EQ(test::slurp(tool_log), attach_line() + ditto_line(apps / ".Mein QOR ü.app.new") + detach_line());
}

TEST_F(SelfUpdateFixture, LeftoversOfAnEarlierAttemptAreCleared) {
  test::write(apps / ".QOR Varnholt.app.new" / "half", "x");
  test::write(apps / ".QOR Varnholt.app.old" / "stale", "x");
  test::write(data_dir / "update" / "mnt" / "junk", "x");
  auto result = run(setup_for(app));
  ASSERT_TRUE(result) << result.error().text;
  EXPECT_EQ(app_version(app), "0.3.0");
  EXPECT_FALSE(fs::exists(app / "half"));
  EXPECT_EQ(folder_names(apps), std::vector<std::string>{"QOR Varnholt.app"});
}

// Another launcher (of another data folder) replacing the same app holds its folder: this one
// leaves the app and its folder alone and says why; once the other is done it may go on.
TEST_F(SelfUpdateFixture, OneLauncherAtATimeReplacesTheApp) {
  {
    const int other = ::open(apps.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    auto result = run(setup_for(app));
    ::close(other);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text, "another launcher is updating this app right now.");
    EXPECT_EQ(app_version(app), "0.2.2");
    EXPECT_EQ(folder_names(apps), std::vector<std::string>{"QOR Varnholt.app"});
    EXPECT_EQ(test::slurp(tool_log), "") << "no disk image attached, nothing copied";
  }
  auto result = run(setup_for(app));
  ASSERT_TRUE(result) << result.error().text;
  EXPECT_EQ(app_version(app), "0.3.0");
}

TEST_F(SelfUpdateFixture, ADownloadThatDoesNotMatchTouchesNothing) {
  const std::string mismatch = "The download doesn't match what " + site_host() + " signed - nothing was changed.";
  struct Case {
    std::string name;
    std::function<void(LauncherUpdate&)> change;
    std::string expected;
  };
  const Case cases[] = {
      {"wrong digest", [](LauncherUpdate& u) { u.entry.sha256[0] = u.entry.sha256[0] == '0' ? '1' : '0'; }, mismatch},
      {"shorter than signed", [](LauncherUpdate& u) { u.entry.size += 1; }, mismatch},
      {"longer than signed", [](LauncherUpdate& u) { u.entry.size -= 1; },
       "qor-varnholt-0.3.0.dmg: bigger than expected"},
  };
  test::write(data_dir / "update" / "from the last run", "kept");
  for (const auto& c : cases) {
    LauncherUpdate signed_entry = update;
    c.change(update);
    auto result = run(setup_for(app));
    update = signed_entry;
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().text, c.expected) << c.name;
    EXPECT_EQ(folder_names(data_dir / "update"), std::vector<std::string>{"from the last run"}) << c.name;
    EXPECT_EQ(app_version(app), "0.2.2") << c.name;
    EXPECT_EQ(folder_names(apps), std::vector<std::string>{"QOR Varnholt.app"}) << c.name;
    EXPECT_FALSE(fs::exists(tool_log)) << c.name;
  }
}

TEST_F(SelfUpdateFixture, AMissingDiskImageReportsTheStatus) {
  update.entry.name = "qor-varnholt-9.9.9.dmg";
  auto result = run(setup_for(app));
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().text.starts_with("qor-varnholt-9.9.9.dmg: ")) << result.error().text;
  EXPECT_NE(result.error().text.find("404"), std::string::npos) << result.error().text;
  EXPECT_FALSE(fs::exists(data_dir / "update"));
  EXPECT_EQ(app_version(app), "0.2.2");
}

TEST_F(SelfUpdateFixture, ADiskImageWithoutTheAppLeavesNoNewCopy) {
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> fill;
  };
  const Case cases[] = {
      {"another app at the top", [&](const fs::path& s) { make_app(s / "Something Else.app", "0.3.0", started_log); }},
      {"the app one level down",
       [&](const fs::path& s) { make_app(s / "inner" / "QOR Varnholt.app", "0.3.0", started_log); }},
      {"an app without the launcher",
       [&](const fs::path& s) { test::write(s / "QOR Varnholt.app" / "Contents" / "Info.plist", "x"); }},
  };
  for (const auto& c : cases) {
    publish_stage(c.fill);
    fs::remove(tool_log);
    auto result = run(setup_for(app));
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().text, "Couldn't copy the new app.") << c.name;
    EXPECT_FALSE(result.error().not_for_this_mac) << c.name;
    EXPECT_EQ(folder_names(apps), std::vector<std::string>{"QOR Varnholt.app"}) << c.name;
    EXPECT_EQ(app_version(app), "0.2.2") << c.name;
    // The image was let go of all the same.
    EXPECT_TRUE(test::slurp(tool_log).ends_with(detach_line())) << c.name;
    EXPECT_FALSE(fs::exists(data_dir / "update" / "mnt")) << c.name;
  }
}

// A new app this Mac cannot run never takes the running one's place: its copy goes again, the
// image is let go of, and the failure says so, for the offer to turn to the download page.
TEST_F(SelfUpdateFixture, AnAppThisMacCannotRunLeavesTheAppAsItWas) {
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> change;  // of the new app
    std::string expected;
    std::string remembered;  // what this Mac lacked, as the data folder records it; empty: no record
  };
  const auto program_for = [](const std::string& target) {
    return [target](const fs::path& new_app) {
      fs::copy_file(test::zig_program(target), new_app / "Contents" / "MacOS" / "qor-varnholt",
                    fs::copy_options::overwrite_existing);
    };
  };
  // The new app's Info.plist with `replace` in place of its LSMinimumSystemVersion entry.
  const auto plist_with = [](std::string replace) {
    return [replace](const fs::path& new_app) {
      std::string text = info_plist("0.3.0", "12.0");
      const std::string entry = "\t<key>LSMinimumSystemVersion</key>\n\t<string>12.0</string>\n";
      ASSERT_NE(text.find(entry), std::string::npos);
      text.replace(text.find(entry), entry.size(), replace);
      test::write(new_app / "Contents" / "Info.plist", text);
    };
  };
  struct utsname names{};
  ASSERT_EQ(::uname(&names), 0);
  const std::string this_processor = std::string_view(names.machine) == "aarch64" ? "arm64" : "x86_64";
  const std::string facts = "macOS 12.0\nprocessor " + this_processor + "\nRosetta no\n";
  const Case cases[] = {
      {"for a newer macOS",
       [](const fs::path& new_app) { test::write(new_app / "Contents" / "Info.plist", info_plist("0.3.0", "99.0")); },
       "it needs macOS 99.0; this Mac has 12.0.", "version 0.3.0\nneeds macOS 99.0\n" + facts},
      {"for a newer macOS on this processor",
       plist_with("<key>LSMinimumSystemVersion</key><string>12.0</string>"
                  "<key>LSMinimumSystemVersionByArchitecture</key><dict><key>" +
                  this_processor + "</key><string>99.0</string></dict>"),
       "it needs macOS 99.0; this Mac has 12.0.", "version 0.3.0\nneeds macOS 99.0\n" + facts},
      {"for another processor", program_for("aarch64-linux"), "it isn't made for this Mac's processor.",
       "version 0.3.0\nneeds processor\n" + facts},
      {"a Mac's program, here", program_for("x86_64-macos.12.0"), "it isn't made for this Mac's processor.",
       "version 0.3.0\nneeds processor\n" + facts},
      {"with an Info.plist that cannot be read",
       [](const fs::path& new_app) { test::write(new_app / "Contents" / "Info.plist", "bplist00"); },
       "its Info.plist can't be read.", ""},
      {"with an Info.plist that names another program",
       [](const fs::path& new_app) {
         fs::copy_file(new_app / "Contents" / "MacOS" / "qor-varnholt", new_app / "Contents" / "MacOS" / "launcher");
         test::write(new_app / "Contents" / "Info.plist",
                     std::regex_replace(info_plist("0.3.0", "12.0"), std::regex("<string>qor-varnholt</string>"),
                                        "<string>launcher</string>"));
       },
       "its Info.plist names another program than qor-varnholt.", ""},
      {"with an Info.plist that names no program",
       [](const fs::path& new_app) {
         test::write(
             new_app / "Contents" / "Info.plist",
             std::regex_replace(info_plist("0.3.0", "12.0"),
                                std::regex("\t<key>CFBundleExecutable</key>\n\t<string>qor-varnholt</string>\n"), ""));
       },
       "its Info.plist names no program.", ""},
  };
  for (const auto& c : cases) {
    publish_stage([&](const fs::path& stage) {
      make_app(stage / "QOR Varnholt.app", "0.3.0", started_log);
      c.change(stage / "QOR Varnholt.app");
    });
    fs::remove(tool_log);
    fs::remove(data_dir / "refused-update.txt");
    auto result = run(setup_for(app));
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().text, c.expected) << c.name;
    EXPECT_TRUE(result.error().not_for_this_mac) << c.name;
    // What this Mac lacks, for the update line, and remembered for later starts; an app at fault
    // on any Mac lacks nothing of this one's.
    EXPECT_EQ(result.error().lacking.empty(), c.remembered.empty()) << c.name;
    if (!c.remembered.empty()) {
      EXPECT_EQ("it " + result.error().lacking + ".", c.expected) << c.name;
    }
    EXPECT_EQ(fs::exists(data_dir / "refused-update.txt") ? test::slurp(data_dir / "refused-update.txt") : "",
              c.remembered)
        << c.name;
    EXPECT_EQ(app_version(app), "0.2.2") << c.name;
    EXPECT_EQ(test::slurp(app / "Contents" / "Resources" / "files" / "QOR.COM"), "lobby 0.2.2") << c.name;
    EXPECT_EQ(folder_names(apps), std::vector<std::string>{"QOR Varnholt.app"}) << c.name;
    // Copied out, looked at, and the image let go of; nothing else was tried.
    EXPECT_EQ(test::slurp(tool_log), attach_line() + ditto_line(apps / ".QOR Varnholt.app.new") + detach_line())
        << c.name;
    EXPECT_FALSE(fs::exists(data_dir / "update" / "mnt")) << c.name;
  }
}

// The ways the new app fails to come out of the disk image, each with the text the player is
// shown; the app stays as it was every time.
struct ImageFailure {
  const char* name;
  // Sets the failure up; false where this system cannot have it.
  std::function<bool(SelfUpdateFixture&)> set_up;
  std::string expected;
  // What else the failure leaves behind.
  std::function<void(SelfUpdateFixture&)> check;
};

// A folder holding only the named stand-in tools, as PATH.
fs::path tools_only(SelfUpdateFixture& f, std::initializer_list<const char*> tools) {
  fs::path bin = f.temp / "bin";
  fs::create_directories(bin);
  for (const char* tool : tools) fs::copy(fs::path(QOR_FAKE_TOOLS_DIR) / tool, bin / tool);
  return bin;
}

const ImageFailure IMAGE_FAILURES[] = {
    {"ImageDoesNotAttach",
     [](SelfUpdateFixture& f) {
       f.set_env("FAKE_HDIUTIL_ATTACH_FAILS", "1");
       return true;
     },
     "Couldn't open the update's disk image.",
     [](SelfUpdateFixture& f) {
       // The image is left in the work folder, and nothing but the attach was tried.
       EXPECT_EQ(test::slurp(f.data_dir / "update" / "new.dmg"), f.image);
       EXPECT_EQ(test::slurp(f.tool_log), f.attach_line());
     }},
    {"NotADiskImage",
     [](SelfUpdateFixture& f) {
       f.image = "this is not a disk image";
       f.update.entry = {"macos", "qor-varnholt-0.3.0.dmg", sha256_hex(f.image), f.image.size()};
       f.server.put("/download/" + f.update.entry.name, f.image);
       return true;
     },
     "Couldn't open the update's disk image.", [](SelfUpdateFixture&) {}},
    {"NoHdiutil",
     [](SelfUpdateFixture& f) {
       f.set_env("PATH", tools_only(f, {"ditto"}).string());
       return true;
     },
     "hdiutil: No such file or directory", [](SelfUpdateFixture&) {}},
    {"NoDitto",
     [](SelfUpdateFixture& f) {
       // The stand-in hdiutil needs tar, mkdir and rm from the system.
       f.set_env("PATH", tools_only(f, {"hdiutil"}).string() + ":/usr/bin:/bin");
       return !find_on_path("ditto").has_value();
     },
     "Couldn't copy the new app.",
     [](SelfUpdateFixture& f) {
       // The image was let go of all the same.
       EXPECT_TRUE(test::slurp(f.tool_log).ends_with(f.detach_line()));
     }},
};

// Test names and failure messages show the case by its name.
void PrintTo(const ImageFailure& failure, std::ostream* out) { *out << failure.name; }

struct SelfUpdateImageFailure : SelfUpdateFixture, ::testing::WithParamInterface<ImageFailure> {};

TEST_P(SelfUpdateImageFailure, ShowsItsTextAndLeavesTheAppAlone) {
  const ImageFailure& failure = GetParam();
  if (!failure.set_up(*this)) GTEST_SKIP() << "this system has a ditto of its own";
  auto result = run(setup_for(app));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text, failure.expected);
  EXPECT_EQ(app_version(app), "0.2.2");
  EXPECT_EQ(folder_names(apps), std::vector<std::string>{"QOR Varnholt.app"});
  failure.check(*this);
}

INSTANTIATE_TEST_SUITE_P(Cases, SelfUpdateImageFailure, ::testing::ValuesIn(IMAGE_FAILURES),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The swap under faults of the system ---------------------------------------------------

// How the update ended in a process of its own.
struct RunnerEnd {
  bool killed = false;
  int exit_code = -1;
  std::string output;
};

// Runs the self-update in a process of its own under strace, which makes the named calls fail
// (or ends the process at one) as a full, read-only or unusual file system would. Each
// injection is strace's "SYSCALL:error=...:when=N" form; `options` go to the runner before the rest.
RunnerEnd run_with_faults(const fs::path& data_dir, const LauncherUpdate& update, const fs::path& app,
                          const std::vector<std::string>& injections, const std::vector<std::string>& options = {}) {
  RunnerEnd end;
  auto strace = find_on_path("strace");
  EXPECT_TRUE(strace) << "strace is needed to make the system's calls fail";
  if (!strace) return end;
  SpawnRequest request;
  request.program = *strace;
  request.args = {"-qq", "-o", "/dev/null"};
  for (const auto& injection : injections) {
    request.args.push_back("-e");
    request.args.push_back("inject=" + injection);
  }
  request.args.push_back(QOR_SELF_UPDATE_RUNNER);
  request.args.insert(request.args.end(), options.begin(), options.end());
  for (std::string arg :
       {data_dir.string(), app.string(), update.entry.name, update.entry.sha256, std::to_string(update.entry.size)}) {
    request.args.push_back(arg);
  }
  std::FILE* out = std::tmpfile();
  request.out = StreamTarget::descriptor(fileno(out));
  auto ended = run_and_wait(request);
  EXPECT_TRUE(ended) << (ended ? "" : ended.error());
  if (ended) {
    end.killed = WIFSIGNALED(ended->wait_status);
    if (WIFEXITED(ended->wait_status)) end.exit_code = WEXITSTATUS(ended->wait_status);
  }
  std::rewind(out);
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, out)) > 0) end.output.append(buffer, n);
  std::fclose(out);
  return end;
}

TEST_F(SelfUpdateFixture, WithoutASwapCallTheTwoMovesStillReplaceTheApp) {
  // A file system that cannot swap answers the swap with EINVAL.
  auto end = run_with_faults(data_dir, update, app, {"renameat2:error=EINVAL"});
  EXPECT_EQ(end.output, "ok\n");
  EXPECT_EQ(app_version(app), "0.3.0");
  EXPECT_EQ(folder_names(apps), std::vector<std::string>{"QOR Varnholt.app"});
}

TEST_F(SelfUpdateFixture, AFailedSwapOrMoveLeavesTheOldAppWhole) {
  struct Case {
    const char* what;
    std::vector<std::string> injections;
    std::string text;
    std::vector<std::string> left;  // the apps folder afterwards
  };
  const Case cases[] = {
      // The swap itself refused: nothing moved, the new copy waits beside the app.
      {"the swap is refused",
       {"renameat2:error=EPERM"},
       "Operation not permitted",
       {".QOR Varnholt.app.new", "QOR Varnholt.app"}},
      {"no swap, and the app cannot be moved aside",
       {"renameat2:error=EINVAL", "rename:error=EPERM:when=1"},
       "Operation not permitted",
       {".QOR Varnholt.app.new", "QOR Varnholt.app"}},
      // The old app went aside, the new one could not take its place: the old one goes back.
      {"no swap, and the new app cannot take the old one's place",
       {"renameat2:error=EINVAL", "rename:error=EROFS:when=2"},
       "Read-only file system",
       {".QOR Varnholt.app.new", "QOR Varnholt.app"}},
  };
  for (const auto& c : cases) {
    fs::remove_all(apps);
    make_app(app, "0.2.2", started_log);
    auto end = run_with_faults(data_dir, update, app, c.injections);
    EXPECT_EQ(end.exit_code, 1) << c.what;
    EXPECT_EQ(end.output, c.text + "\n") << c.what;
    EXPECT_EQ(app_version(app), "0.2.2") << c.what;
    EXPECT_TRUE(fs::is_regular_file(app / "Contents" / "MacOS" / "qor-varnholt")) << c.what;
    EXPECT_EQ(folder_names(apps), c.left) << c.what;
  }
}

TEST_F(SelfUpdateFixture, AFullDiskForTheImageLeavesTheAppAlone) {
  // The first write of the update is the disk image's.
  auto end = run_with_faults(data_dir, update, app, {"write:error=ENOSPC:when=1"});
  EXPECT_EQ(end.exit_code, 1);
  EXPECT_EQ(end.output, "No space left on device\n");
  EXPECT_EQ(app_version(app), "0.2.2");
  EXPECT_EQ(folder_names(apps), std::vector<std::string>{"QOR Varnholt.app"});
  EXPECT_FALSE(fs::exists(tool_log)) << "no disk image was attached";
}

// The process ended (power cut, kill) at each move the update makes, before that move happens:
// the app's path always holds one whole app, the old one or the new one, never none.
TEST_F(SelfUpdateFixture, EndedAtAnyMoveAWholeAppRemains) {
  int points = 0;
  for (const char* call : {"rename", "renameat", "renameat2"}) {
    for (int n = 1; n <= 20; ++n) {
      fs::remove_all(apps);
      fs::remove_all(data_dir);
      fs::create_directories(data_dir);
      make_app(app, "0.2.2", started_log);
      std::string at = std::string(call) + " call " + std::to_string(n);
      // The call fails and the process is killed on entering it: the move never happens.
      auto end = run_with_faults(data_dir, update, app,
                                 {std::string(call) + ":error=EIO:signal=SIGKILL:when=" + std::to_string(n)});
      if (!end.killed) {
        EXPECT_EQ(end.output, "ok\n") << at << ": the update ran to its end";
        break;
      }
      ++points;
      std::string version = app_version(app);
      EXPECT_TRUE(version == "0.2.2" || version == "0.3.0") << at << ": the app holds \"" << version << "\"";
      EXPECT_TRUE(fs::is_regular_file(app / "Contents" / "MacOS" / "qor-varnholt")) << at;
      EXPECT_EQ(test::slurp(app / "Contents" / "Resources" / "files" / "QOR.COM"), "lobby " + version) << at;
    }
  }
  EXPECT_GT(points, 0) << "the update made no move at all";
}

// A disk image that stays attached: the stand-in hdiutil of tests/mac/mounting-tools mounts each
// image for real, read-only, and a plain detach finds the new volume busy, as it does on a Mac
// while Spotlight looks into it. One image is still attached from a launcher that ended between
// attaching and detaching. Two updates in a row both land, and nothing stays attached.
TEST_F(SelfUpdateFixture, AVolumeThatStaysAttachedBlocksNoLaterUpdate) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount the disk images";
  if (std::system("unshare -m true >/dev/null 2>&1") != 0) GTEST_SKIP() << "unshare -m is refused here";
  const fs::path mount_point = data_dir / "update" / "mnt";
  const fs::path lookers = temp / "lookers";
  test::write(temp / "leftover.dmg", image);
  const std::string script = R"(
mnt=$1 leftover=$2; shift 2
mkdir -p "$mnt"
hdiutil attach -nobrowse -readonly -noautoopen -mountpoint "$mnt" "$leftover" || echo "no leftover"
"$@"; echo "first: $?"
"$@"; echo "second: $?"
if mountpoint -q "$mnt"; then echo "still attached"; else echo "nothing attached"; fi
)";
  SpawnRequest request;
  request.program = "/usr/bin/unshare";
  request.args = {"-m",
                  "--propagation",
                  "private",
                  "--",
                  "/bin/sh",
                  "-c",
                  script,
                  "sh",
                  mount_point.string(),
                  (temp / "leftover.dmg").string(),
                  QOR_SELF_UPDATE_RUNNER,
                  data_dir.string(),
                  app.string(),
                  update.entry.name,
                  update.entry.sha256,
                  std::to_string(update.entry.size)};
  set_env("PATH", std::string(QOR_MOUNTING_TOOLS_DIR) + ":" + QOR_FAKE_TOOLS_DIR + ":/usr/bin:/bin");
  set_env("FAKE_HDIUTIL_LOOKERS", lookers.string());
  std::FILE* out = std::tmpfile();
  request.out = StreamTarget::descriptor(fileno(out));
  auto ended = run_and_wait(request);
  // The lookers hold their volumes for a minute: they go now.
  std::istringstream pids(test::slurp(lookers));
  for (pid_t pid; pids >> pid;) ::kill(pid, SIGKILL);
  ASSERT_TRUE(ended) << ended.error();
  std::rewind(out);
  std::string output;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;) output.append(buffer, n);
  std::fclose(out);
  EXPECT_EQ(output, "ok\nfirst: 0\nok\nsecond: 0\nnothing attached\n");
  EXPECT_EQ(app_version(app), "0.3.0");
  EXPECT_EQ(folder_names(apps), std::vector<std::string>{"QOR Varnholt.app"});
}

// Gives the tree, links included, to the user and group.
void give_tree(const fs::path& root, uid_t uid, gid_t gid) {
  ASSERT_EQ(::lchown(root.c_str(), uid, gid), 0) << root;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    ASSERT_EQ(::lchown(entry.path().c_str(), uid, gid), 0) << entry.path();
  }
}

// Another user of the Mac updated the app last, and a swap or a copy of theirs was cut short:
// their copies are left beside the app. In a shared folder with the sticky bit this user may
// neither delete nor move them, only their owner may. The update goes round them under the first
// free pair of names and leaves them as they were, with the system's swap and without it.
TEST_F(SelfUpdateFixture, AnotherUsersLeftoversBlockNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  // Two users who exist nowhere else; the update runs as the first.
  const uid_t me = 4242;
  const uid_t other = 4343;
  struct Case {
    const char* what;
    std::vector<std::string> theirs;
    bool swap_call;
    std::string new_copy;
  };
  const Case cases[] = {
      {"their old copy", {".QOR Varnholt.app.old"}, true, ".QOR Varnholt.app.new-2"},
      {"their old copy, no swap call", {".QOR Varnholt.app.old"}, false, ".QOR Varnholt.app.new-2"},
      {"their new copy cut short", {".QOR Varnholt.app.new"}, true, ".QOR Varnholt.app.new-2"},
      {"both, and the next old copy",
       {".QOR Varnholt.app.new", ".QOR Varnholt.app.old", ".QOR Varnholt.app.old-2"},
       false,
       ".QOR Varnholt.app.new-3"},
      {"a numbered one only", {".QOR Varnholt.app.new-2"}, true, ".QOR Varnholt.app.new"},
  };
  // The user reaches the tools, the data and the apps through the test's folder.
  fs::permissions(temp.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
  set_env("PATH", tools_only(*this, {"hdiutil", "ditto"}).string() + ":/usr/bin:/bin");
  const fs::path logs = temp / "logs";
  fs::create_directories(logs);
  give_tree(logs, me, me);
  set_env("FAKE_TOOL_LOG", (logs / "tools.log").string());
  for (const auto& c : cases) {
    fs::remove_all(apps);
    fs::remove_all(data_dir);
    fs::remove(logs / "tools.log");
    fs::create_directories(data_dir);
    give_tree(data_dir, me, me);
    fs::create_directories(apps);
    fs::permissions(apps, fs::perms::all | fs::perms::sticky_bit);
    make_app(app, "0.2.2", started_log);
    give_tree(app, me, me);
    for (const auto& name : c.theirs) {
      make_app(apps / name, "0.1.0", started_log);
      give_tree(apps / name, other, other);
    }
    std::vector<std::string> injections;
    if (!c.swap_call) injections.push_back("renameat2:error=EINVAL");
    auto end = run_with_faults(data_dir, update, app, injections,
                               {"--as", std::to_string(me) + ":" + std::to_string(me)});
    EXPECT_EQ(end.output, "ok\n") << c.what;
    EXPECT_EQ(app_version(app), "0.3.0") << c.what;
    EXPECT_EQ(test::slurp(logs / "tools.log"), attach_line() + ditto_line(apps / c.new_copy) + detach_line()) << c.what;
    // Theirs are left as they were, and nothing of this update stays beside them.
    std::vector<std::string> expected = c.theirs;
    expected.push_back("QOR Varnholt.app");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folder_names(apps), expected) << c.what;
    for (const auto& name : c.theirs) {
      EXPECT_EQ(app_version(apps / name), "0.1.0") << c.what << ": " << name;
      struct stat st{};
      EXPECT_EQ(::lstat((apps / name).c_str(), &st), 0) << c.what << ": " << name;
      EXPECT_EQ(st.st_uid, other) << c.what << ": " << name;
    }
  }
}

TEST_F(SelfUpdateFixture, NotInsideAnAppOrWithoutAFolder) {
  SelfUpdateSetup no_app = setup_for(app);
  no_app.find_app = [] { return std::optional<fs::path>(); };
  auto result = run(std::move(no_app));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text, "Not running from an app.");
  EXPECT_TRUE(fs::is_directory(data_dir / "update"));
  EXPECT_TRUE(fs::is_empty(data_dir / "update"));

  result = run(setup_for("QOR Varnholt.app"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text, "No folder for the app.");
  EXPECT_TRUE(fs::is_empty(data_dir / "update"));
  EXPECT_FALSE(fs::exists(tool_log));
}

TEST_F(SelfUpdateFixture, AWorkFolderThatCannotBeMadeGivesTheSystemsText) {
  test::write(temp / "a file", "x");
  data_dir = temp / "a file" / "data";
  auto result = run(setup_for(app));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text, "Not a directory");
  EXPECT_EQ(app_version(app), "0.2.2");
}

// Waits (bounded) for the worker's one result, as the frame loop would over many frames.
std::optional<SelfUpdateResult> wait_for_result(SelfUpdateRun& run) {
  for (int i = 0; i < 3000; ++i) {
    if (auto result = run.result.try_receive()) return result;
    std::this_thread::sleep_for(10ms);
  }
  return std::nullopt;
}

TEST_F(SelfUpdateFixture, UpdateNowThroughTheRelaunch) {
  set_env("QOR_DATA", data_dir.string());
  set_env("QOR_MARK", "passed on");
  set_env("QOR_NOT_TEXT", "\xff");
  LauncherState state;
  state.data_dir = data_dir;
  state.launcher_update = update;
  set_status(state, "Your game files are in. Press Play!", false);
  update_now(state, setup_for(app));
  ASSERT_TRUE(state.self_update);
  EXPECT_TRUE(is_busy(state));
  EXPECT_EQ(state.status, "");
  auto result = wait_for_result(*state.self_update);
  ASSERT_TRUE(result);
  ASSERT_TRUE(*result) << result->error().text;
  EXPECT_EQ(state.self_update->progress->load(), image.size());
  end_self_update(state, *result);
  EXPECT_FALSE(state.self_update);
  EXPECT_TRUE(state.close_requested);
  EXPECT_EQ(state.status, "");
#if defined(__APPLE__)
  std::string log = test::slurp(tool_log);
  EXPECT_NE(log.find("open\n-n\n--env\nQOR_DATA=" + data_dir.string() + "\n"), std::string::npos) << log;
  EXPECT_TRUE(log.ends_with(app.string() + "\n\n")) << log;
#else
  // The new launcher itself was started, with the overrides.
  std::string started = wait_for_start();
  EXPECT_TRUE(started.starts_with("0.3.0\n")) << started;
  EXPECT_NE(started.find("\nQOR_DATA=" + data_dir.string() + "\n"), std::string::npos) << started;
  EXPECT_NE(started.find("\nQOR_MARK=passed on\n"), std::string::npos) << started;
  EXPECT_NE(started.find("\nQOR_UPDATE_BASE=" + update_base + "\n"), std::string::npos) << started;
  EXPECT_EQ(started.find("QOR_NOT_TEXT"), std::string::npos) << started;
#endif
}

TEST_F(SelfUpdateFixture, FromTheSignedLauncherManifestToTheNewApp) {
  const std::string manifest = "QORLAUNCH 1\nVERSION 0.3.0\nFILE linux qor-varnholt-0.3.0.tar 12\nSHA " +
                               std::string(64, 'b') + "\nFILE macos " + update.entry.name + " " +
                               std::to_string(image.size()) + "\nSHA " + sha256_hex(image) + "\n";
  server.put("/download/launcher.txt", manifest);
  server.put("/download/launcher.sig", test::sign(test::trusted_key_pem(), manifest));
  LauncherState state;
  state.data_dir = data_dir;
  {
    auto [sender, receiver] = make_channel<UpdateCheckResult>();
    run_update_check(std::string(DOS_FILES_VERSION), std::move(sender));
    auto checked = receiver.try_receive();
    ASSERT_TRUE(checked);
    keep_update_check(state, std::move(*checked));
  }
  ASSERT_TRUE(state.launcher_update);
  EXPECT_EQ(state.launcher_update->version, "0.3.0");
  EXPECT_EQ(state.launcher_update->entry, update.entry);

  update_now(state, setup_for(app));
  ASSERT_TRUE(state.self_update);
  auto result = wait_for_result(*state.self_update);
  ASSERT_TRUE(result);
  end_self_update(state, *result);
  EXPECT_EQ(state.status, "");
  EXPECT_TRUE(state.close_requested);
  EXPECT_EQ(app_version(app), "0.3.0");
#if !defined(__APPLE__)
  EXPECT_TRUE(wait_for_start().starts_with("0.3.0\n"));
#endif
}

TEST_F(SelfUpdateFixture, AFailedUpdateShowsItsTextAndMayBeRetried) {
  LauncherState state;
  state.data_dir = data_dir;
  state.launcher_update = update;
  state.launcher_update->entry.sha256 = std::string(64, '0');
  update_now(state, setup_for(app));
  ASSERT_TRUE(state.self_update);
  auto result = wait_for_result(*state.self_update);
  ASSERT_TRUE(result);
  end_self_update(state, *result);
  EXPECT_FALSE(state.self_update);
  EXPECT_FALSE(is_busy(state));
  EXPECT_EQ(state.status, "The update didn't work: The download doesn't match what " + site_host() +
                              " signed - nothing was changed.");
  EXPECT_TRUE(state.status_is_error);
  EXPECT_FALSE(state.close_requested);
  EXPECT_TRUE(state.launcher_update);

  // The retry replaces the finished worker.
  state.launcher_update = update;
  update_now(state, setup_for(app));
  result = wait_for_result(*state.self_update);
  ASSERT_TRUE(result && *result);
  EXPECT_EQ(app_version(app), "0.3.0");
}

TEST_F(SelfUpdateFixture, ARelaunchThatCannotStartKeepsTheLauncherRunning) {
  fs::path broken = apps / "Broken.app";
  fs::create_directories(broken);
#if defined(__APPLE__)
  set_env("PATH", (temp / "empty").string());
#endif
  const auto ended = receive_self_update(broken, false);
  ASSERT_FALSE(ended) << "the launcher would end";
  EXPECT_EQ(ended.error(), "The update didn't work: No such file or directory");
}

// ---- Closing the window while the launcher replaces itself ----------------------------------

TEST_F(SelfUpdateFixture, ClosedDuringTheDownloadItStopsAtOnceAndChangesNothing) {
  test::write(data_dir / "update" / "from the last run", "kept");
  // The disk image comes after three seconds: unless the download is given up, the update
  // goes ahead once it is in.
  server.delay(3000ms);
  auto started = start_self_update(data_dir, update, setup_for(app));
  ASSERT_TRUE(started) << started.error();
  ASSERT_TRUE(server.wait_for_request());

  EXPECT_FALSE(window_may_close(true, started->worker)) << "the window waits for the update's answer";
  auto result = wait_for_result(started->run);
  ASSERT_TRUE(result);
  ASSERT_FALSE(*result);
  EXPECT_LT(started->run.progress->load(), image.size()) << "the download was not given up";
  const auto ended = receive_self_update(*result, started->worker.stop_requested());
  EXPECT_TRUE(ended) << "the launcher ends as asked, without a word: " << ended.error();
  EXPECT_TRUE(window_may_close(false, started->worker));
  // Nothing on disk was touched, and no new launcher was started.
  EXPECT_EQ(folder_names(data_dir / "update"), std::vector<std::string>{"from the last run"});
  EXPECT_EQ(app_version(app), "0.2.2");
  EXPECT_EQ(folder_names(apps), std::vector<std::string>{"QOR Varnholt.app"});
  EXPECT_FALSE(fs::exists(tool_log));
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(fs::exists(started_log));
}

TEST_F(SelfUpdateFixture, ClosedOnceTheAppIsBeingReplacedItFinishesFirst) {
  set_env("FAKE_HDIUTIL_ATTACH_SECONDS", "1");
  // Through the launcher's own steps, as the window's loop takes them.
  LauncherState state;
  state.data_dir = data_dir;
  state.launcher_update = update;
  update_now(state, setup_for(app));
  ASSERT_TRUE(state.self_update);
  // The disk image is being attached: the work folder has changed already.
  for (int i = 0; i < 3000 && test::slurp(tool_log).empty(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_FALSE(test::slurp(tool_log).empty()) << "the update never reached hdiutil";

  EXPECT_FALSE(window_may_close(state.self_update.has_value(), state.self_update_worker));
  auto result = wait_for_result(*state.self_update);
  ASSERT_TRUE(result);
  ASSERT_TRUE(*result) << result->error().text;
  end_self_update(state, *result);
  EXPECT_TRUE(state.close_requested);
  EXPECT_TRUE(window_may_close(state.self_update.has_value(), state.self_update_worker));
  EXPECT_EQ(state.status, "");
  // The app was replaced whole; the new one was not started, as the player closed the launcher.
  EXPECT_EQ(app_version(app), "0.3.0");
  EXPECT_EQ(folder_names(apps), std::vector<std::string>{"QOR Varnholt.app"});
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(fs::exists(started_log));
}

TEST_F(SelfUpdateFixture, WithoutASelfUpdateTheWindowClosesAtOnce) {
  WorkerThread no_worker;
  EXPECT_TRUE(window_may_close(false, no_worker));
}

TEST_F(SelfUpdateFixture, TheStateGoingAwayDuringTheDownloadChangesNothing) {
  server.delay(3000ms);
  std::shared_ptr<DownloadProgress> progress;
  {
    auto started = start_self_update(data_dir, update, setup_for(app));
    ASSERT_TRUE(started) << started.error();
    ASSERT_TRUE(server.wait_for_request());
    progress = started->run.progress;
    // The self-update goes (the process ends some other way): the worker is stopped and joined.
  }
  EXPECT_LT(progress->load(), image.size()) << "the download was not given up";
  EXPECT_FALSE(fs::exists(data_dir / "update"));
  EXPECT_EQ(app_version(app), "0.2.2");
  EXPECT_EQ(folder_names(apps), std::vector<std::string>{"QOR Varnholt.app"});
}

TEST_F(SelfUpdateFixture, OnlyOneSelfUpdateAtATime) {
  server.delay(200ms);
  LauncherState state;
  state.data_dir = data_dir;
  state.launcher_update = update;
  update_now(state, setup_for(app));
  auto first = state.self_update->progress;
  update_now(state, setup_for(app));
  EXPECT_EQ(state.self_update->progress, first);
  auto result = wait_for_result(*state.self_update);
  ASSERT_TRUE(result && *result);
  // Nothing without an offered update.
  LauncherState idle;
  update_now(idle, setup_for(app));
  EXPECT_FALSE(idle.self_update);
}

}  // namespace
}  // namespace qor
