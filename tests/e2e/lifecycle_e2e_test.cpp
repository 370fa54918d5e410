// The real launcher in real windows: one launcher per data folder, and closing or relaunching
// around a self-update. The update source is a local server in this process; hdiutil and ditto
// are the stand-ins of tests/mac/fake-tools, which act on the file system like the real tools.
#include "core/constants.hpp"
#include "e2e/launcher_process.hpp"
#include "e2e/trickling_client.hpp"
#include "e2e/x_windows.hpp"
#include "fixture/game_fixture.hpp"
#include "support/test_support.hpp"
#include "ui/headless_ui.hpp"
#include "update/digest.hpp"
#include "update/local_server.hpp"
#include "update/manifest.hpp"
#include "update/self_update.hpp"
#include "update/test_keys.hpp"
#include "update/zig_programs.hpp"

#include <algorithm>
#include <array>
#include <csignal>
#include <functional>
#include <regex>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>
#include <sys/utsname.h>
#include <unistd.h>

namespace qor::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool process_alive(pid_t pid) {
  return ::kill(pid, 0) == 0 && !slurp("/proc/" + std::to_string(pid) + "/stat").contains(") Z ");
}

// Clicks at a point of the window, focusing it first.
bool click_at(unsigned long window, float x, float y) {
  std::string w = std::to_string(window);
  std::string command = "xdotool windowfocus --sync " + w + " mousemove --window " + w + " " +
                        std::to_string(static_cast<int>(x)) + " " + std::to_string(static_cast<int>(y)) +
                        " click 1 >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

template <class Condition>
bool wait_until(Condition condition, std::chrono::seconds limit = 30s) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// The new launcher a self-update started in `old`'s place opens its window; it is closed again.
void close_the_relaunched_launcher(const LauncherProcess& old) {
  unsigned long relaunched = 0;
  EXPECT_TRUE(wait_until([&] {
    for (const auto& [window, pid] : launcher_windows()) {
      if (pid != old.pid()) relaunched = window;
    }
    return relaunched != 0;
  })) << "the new launcher opened no window";
  if (relaunched != 0) close_window(relaunched);
}

// ---- One launcher per data folder --------------------------------------------------------------

std::map<std::string, std::optional<std::string>> launcher_env(const fs::path& data, const fs::path& dir) {
  return {{"QOR_DATA", data.string()},
          {"QOR_UPDATE_BASE", "http://127.0.0.1:9/"},
          {"QOR_DOSBOX", QOR_FAKE_DOSBOX},
          {"FAKE_DOSBOX_RECORD", (dir / "record.txt").string()}};
}

// Every file of the game copy is in the pristine copy: the copy was added.
bool copy_added(const fs::path& data) {
  return std::ranges::all_of(game_copy_names(),
                             [&](const auto& name) { return fs::is_regular_file(data / "original" / name); });
}

TEST(OneLauncherPerFolder, ASecondStartHandsItsCopyToTheFirstAndEnds) {
  TempDir dir;
  const fs::path data = dir / "data";
  ASSERT_TRUE(write_game_copy(dir / "My Game" / "QOR"));
  LauncherProcess first(QOR_TEST_LAUNCHER, launcher_env(data, dir.path()));
  ASSERT_TRUE(first.wait_for_window()) << first.stderr_text();
  EXPECT_FALSE(fs::exists(data / "original"));

  // Started with a copy, from another working folder's point of view: a relative path.
  LauncherProcess second(QOR_TEST_LAUNCHER, launcher_env(data, dir.path()), {(dir / "My Game").string()});
  EXPECT_EQ(second.wait_exit(15s), 0) << "the second launcher ends by itself";
  EXPECT_EQ(second.stderr_text(), "");

  // The first one took the copy as a drop.
  EXPECT_TRUE(wait_until([&] { return copy_added(data); })) << "the copy handed over was not added";
  EXPECT_TRUE(window_viewable(first.window()));

  // A launcher on another data folder is a launcher of its own.
  LauncherProcess other(QOR_TEST_LAUNCHER, launcher_env(dir / "other data", dir.path()));
  ASSERT_TRUE(other.wait_for_window()) << other.stderr_text();
  ASSERT_TRUE(other.close_window());
  EXPECT_EQ(other.wait_exit(), 0);

  ASSERT_TRUE(first.close_window());
  EXPECT_EQ(first.wait_exit(), 0);

  // With the first one gone, the folder is free again.
  LauncherProcess again(QOR_TEST_LAUNCHER, launcher_env(data, dir.path()));
  ASSERT_TRUE(again.wait_for_window()) << again.stderr_text();
  ASSERT_TRUE(again.close_window());
  EXPECT_EQ(again.wait_exit(), 0);
}

// Local processes trickling bytes into the launcher's socket: a real later start still hands its
// copy over, and closing the window still ends the process at once and frees the folder.
// On macOS the window system moves the working folder into the app when it starts (here a
// preloaded library does the same): a relative data folder and a relative path argument still
// name the folders they named where the launcher was started, before and after the window opens.
TEST(RelativePaths, LandWhereTheyWereNamedWhenTheWorkingFolderMoves) {
  TempDir dir;
  fs::create_directories(dir / "started here");
  fs::create_directories(dir / "moved here");
  ASSERT_TRUE(write_game_copy(dir / "started here" / "My Game" / "QOR"));
  auto env = launcher_env(fs::path("data"), dir.path());
  env["LD_PRELOAD"] = QOR_CHDIR_SHIM;
  env["CHDIR_AT_WINDOW_START"] = (dir / "moved here").string();
  env["CHDIR_AT_WINDOW_START_NOTE"] = (dir / "moved.note").string();
  LauncherProcess launcher(
      "/bin/sh", env,
      {"-c", "cd \"$0\" && exec \"$1\" \"$2\"", (dir / "started here").string(), QOR_TEST_LAUNCHER, "My Game"});
  ASSERT_TRUE(launcher.wait_for_window()) << launcher.stderr_text();
  ASSERT_TRUE(fs::exists(dir / "moved.note")) << "the working folder never moved when the window system started";
  const fs::path data = dir / "started here" / "data";
  EXPECT_TRUE(wait_until([&] { return copy_added(data); })) << "the copy was not added from where it was named";
  ASSERT_TRUE(launcher.close_window());
  EXPECT_EQ(launcher.wait_exit(), 0);
  EXPECT_TRUE(fs::is_regular_file(data / "settings.json"));
  EXPECT_TRUE(fs::is_empty(dir / "moved here")) << "something was written where the working folder moved";
}

TEST(OneLauncherPerFolder, TricklingClientsHoldNeitherASecondStartNorTheClose) {
  TempDir dir;
  const fs::path data = dir / "data";
  ASSERT_TRUE(write_game_copy(dir / "My Game" / "QOR"));
  LauncherProcess first(QOR_TEST_LAUNCHER, launcher_env(data, dir.path()));
  ASSERT_TRUE(first.wait_for_window()) << first.stderr_text();
  std::vector<std::unique_ptr<TricklingClient>> clients;
  for (int i = 0; i < 3; ++i) clients.push_back(std::make_unique<TricklingClient>(data / ".qor-varnholt.sock"));
  ASSERT_TRUE(wait_until([&] { return std::ranges::all_of(clients, [](auto& c) { return c->bytes_sent() > 0; }); }));

  LauncherProcess second(QOR_TEST_LAUNCHER, launcher_env(data, dir.path()), {(dir / "My Game").string()});
  EXPECT_EQ(second.wait_exit(15s), 0);
  EXPECT_TRUE(wait_until([&] { return copy_added(data); }, 15s)) << "the copy handed over was not added";

  ASSERT_TRUE(first.close_window());
  EXPECT_EQ(first.wait_exit(5s), 0) << "the closed launcher waited on a client";
  clients.clear();
  LauncherProcess again(QOR_TEST_LAUNCHER, launcher_env(data, dir.path()));
  ASSERT_TRUE(again.wait_for_window()) << again.stderr_text();
  ASSERT_TRUE(again.close_window());
  EXPECT_EQ(again.wait_exit(), 0);
}

// ---- Around a self-update --------------------------------------------------------------------

const std::string IMAGE_NAME = "qor-varnholt-0.3.0.dmg";

// The update line offering `version` as the headless screen lays it out: in place ("Update now"),
// or the download page, for a launcher this Mac refused when `refused` holds why.
struct UpdateLineLayout {
  ImVec2 offer;  // a point on the button
  std::array<float, 4> words;  // the label: {left, top, right, bottom}
  std::array<float, 4> row;  // the whole line
};
std::optional<UpdateLineLayout> update_line_layout(const fs::path& dir, const std::string& version, bool in_place,
                                                   std::optional<std::string> refused = std::nullopt) {
  HeadlessUi ui;
  LauncherState state;
  state.data_dir = dir / "headless data";
  fs::create_directories(state.data_dir);
  state.settings = default_settings();
  state.emulator = EmulatorPaths{QOR_FAKE_DOSBOX, dir / "files"};
  state.launcher_update = LauncherUpdate{version, {"macos", IMAGE_NAME, std::string(64, '0'), 1}};
  state.update_in_place = in_place;
  state.launcher_refused = refused;
  ui.settle(state);
  const RecordedWidget* offer = ui.find(in_place ? "Update now" : "Download it...");
  const std::string label = refused && !refused->empty() ? launcher_refused_text(*state.launcher_update, *refused)
                                                         : launcher_ready_text(*state.launcher_update);
  const RecordedText* words = ui.find_text(label);
  if (offer == nullptr || words == nullptr) return std::nullopt;
  return UpdateLineLayout{ImVec2(offer->min.x + 12.0f, (offer->min.y + offer->max.y) / 2.0f),
                          {words->min.x, words->min.y, words->max.x, words->max.y},
                          {words->min.x, std::min(words->min.y, offer->min.y), offer->max.x + 200.0f,
                           std::max(words->max.y, offer->max.y)}};
}

// Where "Update now" sits. The test program itself runs from no app: there the line offers
// "Download it..." in the same place.
std::optional<ImVec2> update_now_point(const fs::path& dir) {
  auto layout = update_line_layout(dir, "0.3.0", true);
  if (!layout) return std::nullopt;
  return layout->offer;
}

class SelfUpdateEndToEnd : public ::testing::Test {
 protected:
  TempDir dir;
  fs::path data = dir / "data";
  fs::path app = dir / "Programme" / "QOR Varnholt.app";
  fs::path tool_log = dir / "tools.log";
  std::string image;
  std::chrono::seconds image_delay{0};
  std::optional<ImVec2> update_now;
  // Files the new app carries besides the launcher's own: a real one carries a whole emulator.
  int extra_files = 0;
  // Changes the new app before it is packed.
  std::function<void(const fs::path&)> change_new_app;
  std::atomic<bool> stopping_ = false;
  // Last, so it goes first: its handlers use the members above.
  test::LocalServer server;

  // The new version: the same launcher with a mark (its version), changed by `change`, packed
  // as the stand-in hdiutil reads it.
  std::string pack_new_app(const std::string& version, const std::function<void(const fs::path&)>& change) {
    fs::path stage = dir / "stage";
    fs::remove_all(stage);
    fs::create_directories(stage);
    fs::copy(QOR_TEST_APP, stage / "QOR Varnholt.app", fs::copy_options::recursive);
    write(stage / "QOR Varnholt.app" / "Contents" / "Resources" / "new-version.txt", version);
    if (change) change(stage / "QOR Varnholt.app");
    for (int i = 0; i < extra_files; ++i) {
      write(stage / "QOR Varnholt.app" / "Contents" / "Resources" / "many" / ("file-" + std::to_string(i)),
            std::to_string(i));
    }
    EXPECT_TRUE(test::run({"tar", "-C", stage.string(), "-cf", (dir / "image.tar").string(), "."}));
    std::string packed = slurp(dir / "image.tar");
    fs::remove_all(stage);
    return packed;
  }

  // Signs and publishes the launcher manifest offering `version` as the image `name`.
  void publish(const std::string& version, const std::string& name, const std::string& bytes) {
    const std::string manifest = manifest_text({version, {{"macos", name, sha256_hex(bytes), bytes.size()}}},
                                               LAUNCHER_MANIFEST_HEADER);
    server.put("/launcher.txt", manifest);
    server.put("/launcher.sig", test::sign(test::trusted_key_pem(), manifest));
  }

  void SetUp() override {
    // The app the player runs: a copy of the test launcher in a folder of its own.
    fs::create_directories(app.parent_path());
    fs::copy(QOR_TEST_APP, app, fs::copy_options::recursive);
    image = pack_new_app("0.3.0", change_new_app);
    publish("0.3.0", IMAGE_NAME, image);
    server.http().Get("/" + IMAGE_NAME, [this](const httplib::Request&, httplib::Response& res) {
      if (image_delay > 0s) {
        // A server that takes its time: held until the test ends, or for the delay.
        auto until = std::chrono::steady_clock::now() + image_delay;
        while (std::chrono::steady_clock::now() < until && !stopping_) std::this_thread::sleep_for(20ms);
      }
      res.set_content(image, "application/octet-stream");
    });
    update_now = update_now_point(dir.path());
    ASSERT_TRUE(update_now) << "no update line in the headless layout";
  }

  void TearDown() override {
    stopping_ = true;
    // A launcher this test's launcher started (the relaunch) is not this test's child.
    for (const auto& [window, pid] : launcher_windows()) {
      if (fs::equivalent("/proc/" + std::to_string(pid) + "/exe", executable())) ::kill(pid, SIGKILL);
    }
  }

  fs::path executable() const { return app / "Contents" / "MacOS" / "qor-varnholt"; }
  bool replaced() const { return fs::exists(app / "Contents" / "Resources" / "new-version.txt"); }
  // The version the app now holds, by its mark.
  std::string version_mark() const {
    const fs::path mark = app / "Contents" / "Resources" / "new-version.txt";
    return fs::exists(mark) ? slurp(mark) : "0.2.2";
  }

  std::map<std::string, std::optional<std::string>> env(std::map<std::string, std::optional<std::string>> more = {}) {
    std::map<std::string, std::optional<std::string>> all = {
        {"QOR_DATA", data.string()},          {"QOR_UPDATE_BASE", server.base()},
        {"QOR_DOSBOX", QOR_FAKE_DOSBOX},      {"PATH", std::string(QOR_FAKE_TOOLS_DIR) + ":/usr/bin:/bin"},
        {"FAKE_TOOL_LOG", tool_log.string()}, {"FAKE_HDIUTIL_ATTACH_SECONDS", std::nullopt},
        {"http_proxy", std::nullopt},         {"HTTP_PROXY", std::nullopt},
        {"all_proxy", std::nullopt},          {"ALL_PROXY", std::nullopt}};
    for (auto& [name, value] : more) all[name] = value;
    return all;
  }

  // Starts the launcher, waits for the update line and presses "Update now".
  void start_update(LauncherProcess& launcher) {
    ASSERT_TRUE(launcher.wait_for_window()) << launcher.stderr_text();
    ASSERT_TRUE(wait_until([&] { return server.hits("/launcher.sig") > 0; })) << "no update check";
    std::this_thread::sleep_for(1s);  // the result is picked up within a repaint or two
    ASSERT_TRUE(click_at(launcher.window(), update_now->x, update_now->y));
    ASSERT_TRUE(wait_until([&] { return server.hits("/" + IMAGE_NAME) > 0; })) << "\"Update now\" was not pressed";
  }
};

// An app started from the Finder may hold 256 open files, and may be refused more; the new app
// carries a thousand files, all of which reach the disk before it takes the old one's place.
class SelfUpdateOfALargeApp : public SelfUpdateEndToEnd {
 protected:
  SelfUpdateOfALargeApp() { extra_files = 1000; }
};

TEST_F(SelfUpdateOfALargeApp, LandsWithinTheFinderOpenFileLimit) {
  LauncherProcess launcher("/usr/bin/prlimit", env(), {"--nofile=256:256", "--", executable().string()});
  start_update(launcher);
  EXPECT_EQ(launcher.wait_exit(60s), 0) << launcher.stderr_text();
  ASSERT_TRUE(replaced()) << "the update did not land";
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(app / "Contents" / "Resources" / "many"))
    files += entry.is_regular_file();
  EXPECT_EQ(files, 1000u);
  // The new launcher, started in the old one's place, is closed again.
  close_the_relaunched_launcher(launcher);
}

// While the offer shows and nothing else happens, the hall fire still draws frames; none of them
// touches the app's folder, which Spotlight, Launch Services and FSEvents all watch on a Mac.
TEST_F(SelfUpdateEndToEnd, WhileTheOfferShowsTheAppsFolderIsLeftAlone) {
  LauncherProcess launcher(executable(), env());
  ASSERT_TRUE(launcher.wait_for_window()) << launcher.stderr_text();
  ASSERT_TRUE(wait_until([&] { return server.hits("/launcher.sig") > 0; })) << "no update check";
  std::this_thread::sleep_for(1s);  // the offer is taken in within a repaint or two
  const fs::path trace = dir / "trace.txt";
  // Three seconds of every file and descriptor call of every thread of the running launcher.
  // timeout ends strace with an interrupt, which it answers by letting go of the launcher.
  (void)run({"timeout", "-s", "INT", "3", "strace", "-f", "-qq", "-e", "trace=%file,%desc", "-o", trace.string(), "-p",
             std::to_string(launcher.pid())});
  const std::string calls = slurp(trace);
  EXPECT_NE(calls.find("poll"), std::string::npos) << "no frame was drawn while the trace ran:\n" << calls;
  const std::string folder = app.parent_path().string();
  std::istringstream lines(calls);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_EQ(line.find(folder), std::string::npos) << line;
  }
  ASSERT_TRUE(launcher.close_window());
  EXPECT_EQ(launcher.wait_exit(), 0);
}

TEST_F(SelfUpdateEndToEnd, ClosedDuringTheDownloadTheLauncherEndsAtOnceAndNothingChanges) {
  image_delay = 120s;
  LauncherProcess launcher(executable(), env());
  start_update(launcher);
  ASSERT_TRUE(launcher.close_window());
  EXPECT_EQ(launcher.wait_exit(10s), 0) << "the launcher did not end while the download was under way";
  EXPECT_FALSE(replaced());
  EXPECT_FALSE(fs::exists(data / "update"));
  EXPECT_FALSE(fs::exists(tool_log));
}

TEST_F(SelfUpdateEndToEnd, ClosedWhileTheAppIsReplacedTheWindowStaysUntilItIsDone) {
  LauncherProcess launcher(executable(), env({{"FAKE_HDIUTIL_ATTACH_SECONDS", "3"}}));
  start_update(launcher);
  ASSERT_TRUE(wait_until([&] { return slurp(tool_log).starts_with("hdiutil\nattach\n"); })) << "no attach";
  ASSERT_TRUE(launcher.close_window());
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(process_alive(launcher.pid())) << "the launcher ended in the middle of replacing itself";
  EXPECT_TRUE(window_viewable(launcher.window())) << "the window went away while the launcher still worked";
  EXPECT_EQ(launcher.wait_exit(30s), 0);
  EXPECT_TRUE(replaced()) << "the update did not finish";
  EXPECT_TRUE(fs::is_regular_file(executable()));
  // The player closed the launcher: the new one is not started.
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(launcher_windows().empty());
}

TEST_F(SelfUpdateEndToEnd, TheRelaunchedLauncherTakesTheFolderOverFromTheOldOne) {
  LauncherProcess launcher(executable(), env());
  start_update(launcher);
  // The old launcher ends by itself once it has started the new one.
  EXPECT_EQ(launcher.wait_exit(30s), 0);
  EXPECT_TRUE(replaced());
  // The new one, on the same data folder, was not taken for a second launcher: its window opens.
  std::pair<unsigned long, pid_t> relaunched{0, 0};
  EXPECT_TRUE(wait_until([&] {
    for (const auto& window : launcher_windows()) {
      if (window.second != launcher.pid()) relaunched = window;
    }
    return relaunched.first != 0;
  })) << "the relaunched launcher opened no window";
  if (relaunched.first == 0) return;
  EXPECT_TRUE(fs::equivalent("/proc/" + std::to_string(relaunched.second) + "/exe", executable()));
  close_window(relaunched.first);
  EXPECT_TRUE(wait_until([&] { return !process_alive(relaunched.second); }));
}

// A later start while the launcher closes slowly (closed while it replaces itself from a slow
// disk image) is not lost: it waits for the folder, takes it over and opens with its copy.
TEST_F(SelfUpdateEndToEnd, ASecondStartDuringASlowCloseTakesTheFolderOver) {
  ASSERT_TRUE(write_game_copy(dir / "My Game" / "QOR"));
  LauncherProcess launcher(executable(), env({{"FAKE_HDIUTIL_ATTACH_SECONDS", "15"}}));
  start_update(launcher);
  ASSERT_TRUE(wait_until([&] { return slurp(tool_log).starts_with("hdiutil\nattach\n"); })) << "no attach";
  ASSERT_TRUE(launcher.close_window());
  std::this_thread::sleep_for(500ms);
  LauncherProcess second(executable(), env(), {(dir / "My Game").string()});
  EXPECT_EQ(launcher.wait_exit(40s), 0);
  ASSERT_TRUE(second.wait_for_window(30s)) << "the later start was lost: " << second.stderr_text();
  EXPECT_TRUE(wait_until([&] { return copy_added(data); })) << "the later start's copy was not added";
  ASSERT_TRUE(second.close_window());
  EXPECT_EQ(second.wait_exit(), 0);
}

// ---- A new app this Mac cannot run --------------------------------------------------------------

// The new app's Info.plist (the build's own) asking for another oldest macOS.
void ask_for_macos(const fs::path& new_app, const std::string& minimum) {
  const fs::path plist = new_app / "Contents" / "Info.plist";
  const std::string text = slurp(plist);
  const std::regex entry("(<key>LSMinimumSystemVersion</key>\\s*<string>)[^<]*(</string>)");
  std::smatch found;
  ASSERT_TRUE(std::regex_search(text, found, entry)) << "no LSMinimumSystemVersion in " << plist;
  write(plist, found.prefix().str() + found[1].str() + minimum + found[2].str() + found.suffix().str());
}

// Where the headless layout puts the status line with this error text, the launcher being offered
// the download page: {left, top, right, bottom}.
std::optional<std::array<float, 4>> status_line_box(const fs::path& dir, const std::string& text) {
  HeadlessUi ui;
  LauncherState state;
  state.data_dir = dir / "headless data";
  fs::create_directories(state.data_dir);
  state.settings = default_settings();
  state.emulator = EmulatorPaths{QOR_FAKE_DOSBOX, dir / "files"};
  state.launcher_update = LauncherUpdate{"0.3.0", {"macos", IMAGE_NAME, std::string(64, '0'), 1}};
  set_status(state, text, true);
  ui.settle(state);
  const RecordedText* line = ui.find_text(text);
  if (line == nullptr) return std::nullopt;
  return std::array<float, 4>{line->min.x, line->min.y, line->max.x, line->max.y};
}

// The new app's Info.plist (the build's own) asking for `minimum` on this machine's processor
// alone (LSMinimumSystemVersionByArchitecture), besides the oldest macOS it asks for in general.
void ask_for_macos_on_this_processor(const fs::path& new_app, const std::string& minimum) {
  const fs::path plist = new_app / "Contents" / "Info.plist";
  const std::string text = slurp(plist);
  const std::string close = "</dict>\n</plist>";
  const std::size_t at = text.rfind(close);
  ASSERT_NE(at, std::string::npos) << plist;
  struct utsname names{};
  ASSERT_EQ(::uname(&names), 0);
  const std::string processor = std::string_view(names.machine) == "aarch64" ? "arm64" : "x86_64";
  write(plist, text.substr(0, at) + "\t<key>LSMinimumSystemVersionByArchitecture</key>\n\t<dict>\n\t\t<key>" +
                   processor + "</key>\n\t\t<string>" + minimum + "</string>\n\t</dict>\n" + text.substr(at));
}

// The new app's Info.plist naming another program: a copy of the launcher under that name.
void name_another_program(const fs::path& new_app) {
  const fs::path programs = new_app / "Contents" / "MacOS";
  fs::copy_file(programs / "qor-varnholt", programs / "qor-varnholt-new");
  const fs::path plist = new_app / "Contents" / "Info.plist";
  const std::string text = slurp(plist);
  const std::string entry = "<key>CFBundleExecutable</key>\n\t<string>qor-varnholt</string>";
  ASSERT_NE(text.find(entry), std::string::npos) << "no CFBundleExecutable in " << plist;
  write(plist, std::regex_replace(text, std::regex(entry),
                                  "<key>CFBundleExecutable</key>\n\t<string>qor-varnholt-new</string>"));
}

struct NotForThisMac {
  const char* name;
  std::function<void(const fs::path&)> change;
  std::string reason;
  std::string lacking;  // what this Mac lacks, in the update line's words; empty: the app is at fault
};

void PrintTo(const NotForThisMac& c, std::ostream* out) { *out << c.name; }

class SelfUpdateNotForThisMac : public SelfUpdateEndToEnd, public ::testing::WithParamInterface<NotForThisMac> {
 protected:
  SelfUpdateNotForThisMac() { change_new_app = GetParam().change; }
};

// The old app stays, whole and running; the status line says why; and where "Update now" was, the
// line offers the download page, without fetching the update again.
TEST_P(SelfUpdateNotForThisMac, IsRefusedAndTheDownloadPageOffered) {
  const std::string status = "The update didn't work: " + GetParam().reason;
  const auto box = status_line_box(dir.path(), status);
  ASSERT_TRUE(box) << "no status line in the headless layout";
  const auto& [left, top, right, bottom] = *box;
  const unsigned error_red = 0xFF5555;  // BRIGHT_RED
  // The system's opener of web pages (xdg-open here) records what it is given.
  const fs::path bin = dir / "bin";
  write(bin / "xdg-open",
        "#!/bin/sh\n{ echo xdg-open; for a in \"$@\"; do echo \"$a\"; done; echo; } >> '" + tool_log.string() + "'\n");
  fs::permissions(bin / "xdg-open", fs::perms::owner_exec, fs::perm_options::add);
  LauncherProcess launcher(executable(), env({{"PATH", bin.string() + ":" + QOR_FAKE_TOOLS_DIR + ":/usr/bin:/bin"}}));
  start_update(launcher);
  ASSERT_TRUE(wait_until([&] { return slurp(tool_log).contains("hdiutil\ndetach\n"); })) << "the image stayed attached";
  // Where the status line is, in the error colour: its text, its lines as wide as laid out.
  std::optional<std::array<int, 4>> ink;
  EXPECT_TRUE(wait_until([&] {
    ink = launcher.bounds_of(error_red, static_cast<int>(left) - 4, static_cast<int>(top) - 4,
                             static_cast<int>(right) + 4, static_cast<int>(bottom) + 4);
    return ink.has_value() || !process_alive(launcher.pid());
  })) << "no error on the status line";
  if (!process_alive(launcher.pid())) {
    // It swapped the new app in and started it: that one's window goes with the test.
    (void)wait_until([] { return !launcher_windows().empty(); });
    FAIL() << "the launcher ended: it put the new app in its place and started it";
  }
  if (ink) {
    EXPECT_NEAR((*ink)[0], left, 3) << "the status text starts elsewhere";
    EXPECT_NEAR((*ink)[2], right, 4) << "the status text is not as wide as \"" << status << "\"";
    EXPECT_GT((*ink)[3] - (*ink)[1], (bottom - top) * 0.6f) << "the status text has other lines than laid out";
  }
  EXPECT_TRUE(process_alive(launcher.pid()));
  EXPECT_FALSE(replaced());
  EXPECT_TRUE(fs::is_regular_file(executable()));
  std::vector<std::string> beside;
  for (const auto& entry : fs::directory_iterator(app.parent_path())) beside.push_back(entry.path().filename());
  EXPECT_EQ(beside, std::vector<std::string>{"QOR Varnholt.app"}) << "the new copy was left beside the app";

  // The line now says why, where this Mac lacks something, and offers the download page.
  const auto line = update_line_layout(dir.path(), "0.3.0", false, GetParam().lacking);
  ASSERT_TRUE(line) << "no update line in the headless layout";
  ASSERT_TRUE(click_at(launcher.window(), line->offer.x, line->offer.y));
  const std::string page = "xdg-open\nhttps://" + site_host() + "/join.php#launcher\n\n";
  EXPECT_TRUE(wait_until([&] { return slurp(tool_log).contains(page); })) << "the download page was not opened";
  EXPECT_EQ(server.hits("/" + IMAGE_NAME), 1) << "the update was fetched again";
  ASSERT_TRUE(launcher.close_window());
  EXPECT_EQ(launcher.wait_exit(), 0);
  EXPECT_FALSE(replaced());
  // Remembered for later starts where this Mac lacks something; an app at fault is not.
  EXPECT_EQ(fs::exists(data / "refused-update.txt"), !GetParam().lacking.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SelfUpdateNotForThisMac,
    ::testing::Values(NotForThisMac{"ForANewerMacOS", [](const fs::path& new_app) { ask_for_macos(new_app, "99.0"); },
                                    "it needs macOS 99.0; this Mac has 12.0.", "needs macOS 99.0; this Mac has 12.0"},
                      NotForThisMac{"ForANewerMacOSOnThisProcessor",
                                    [](const fs::path& new_app) { ask_for_macos_on_this_processor(new_app, "99.0"); },
                                    "it needs macOS 99.0; this Mac has 12.0.", "needs macOS 99.0; this Mac has 12.0"},
                      NotForThisMac{"ForAnotherProcessor",
                                    [](const fs::path& new_app) {
                                      fs::copy_file(zig_program("aarch64-linux"),
                                                    new_app / "Contents" / "MacOS" / "qor-varnholt",
                                                    fs::copy_options::overwrite_existing);
                                    },
                                    "it isn't made for this Mac's processor.", "isn't made for this Mac's processor"},
                      NotForThisMac{"NamingAnotherProgram", name_another_program,
                                    "its Info.plist names another program than qor-varnholt.", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A refusal is remembered. The next start offering the same version says why, offers the download
// page and never "Update now", and fetches nothing; a later version that fits is offered as usual
// and lands.
class SelfUpdateRefusedBefore : public SelfUpdateEndToEnd {
 protected:
  SelfUpdateRefusedBefore() {
    change_new_app = [](const fs::path& new_app) { ask_for_macos(new_app, "99.0"); };
  }
};

TEST_F(SelfUpdateRefusedBefore, TheNextStartSaysWhyAndFetchesNothingUntilALaterVersionFits) {
  const unsigned pale_gold = 0xF3E38F;
  const unsigned bright_green = 0x55FF55;
  const fs::path bin = dir / "bin";
  write(bin / "xdg-open",
        "#!/bin/sh\n{ echo xdg-open; for a in \"$@\"; do echo \"$a\"; done; echo; } >> '" + tool_log.string() + "'\n");
  fs::permissions(bin / "xdg-open", fs::perms::owner_exec, fs::perm_options::add);
  const auto with_opener = env({{"PATH", bin.string() + ":" + QOR_FAKE_TOOLS_DIR + ":/usr/bin:/bin"}});

  // The first start fetches the new app and refuses it.
  {
    LauncherProcess launcher(executable(), with_opener);
    start_update(launcher);
    ASSERT_TRUE(wait_until([&] { return fs::exists(data / "refused-update.txt"); })) << "the refusal was not recorded";
    ASSERT_TRUE(launcher.close_window());
    EXPECT_EQ(launcher.wait_exit(), 0);
  }
  ASSERT_FALSE(replaced());
  ASSERT_EQ(server.hits("/" + IMAGE_NAME), 1);

  // The next start: the same version on offer, the same Mac.
  const auto refused = update_line_layout(dir.path(), "0.3.0", false, "needs macOS 99.0; this Mac has 12.0");
  const auto usual = update_line_layout(dir.path(), "0.3.0", true);
  ASSERT_TRUE(refused && usual) << "no update line in the headless layout";
  {
    LauncherProcess launcher(executable(), with_opener);
    ASSERT_TRUE(launcher.wait_for_window()) << launcher.stderr_text();
    ASSERT_TRUE(wait_until([&] { return server.hits("/launcher.sig") >= 2; })) << "no update check";
    // The line's words, in pale gold, as wide as the refusal's words are laid out.
    const auto& [left, top, right, bottom] = refused->words;
    std::optional<std::array<int, 4>> ink;
    EXPECT_TRUE(wait_until([&] {
      ink = launcher.bounds_of(pale_gold, static_cast<int>(left) - 4, static_cast<int>(top) - 4,
                               static_cast<int>(right) + 40, static_cast<int>(bottom) + 4);
      return ink && std::abs((*ink)[2] - right) <= 4;
    })) << "the update line does not say why: its words end at "
        << (ink ? (*ink)[2] : -1) << ", not " << right;
    // No "Update now" (its words are green) anywhere on the line.
    const auto& row = usual->row;
    EXPECT_FALSE(launcher.bounds_of(bright_green, static_cast<int>(row[0]), static_cast<int>(row[1]) - 2,
                                    static_cast<int>(row[2]), static_cast<int>(row[3]) + 2))
        << "the line offers \"Update now\"";
    ASSERT_TRUE(click_at(launcher.window(), refused->offer.x, refused->offer.y));
    const std::string page = "xdg-open\nhttps://" + site_host() + "/join.php#launcher\n\n";
    EXPECT_TRUE(wait_until([&] { return slurp(tool_log).contains(page); })) << "the download page was not opened";
    ASSERT_TRUE(launcher.close_window());
    EXPECT_EQ(launcher.wait_exit(), 0);
  }
  EXPECT_EQ(server.hits("/" + IMAGE_NAME), 1) << "the refused app was fetched again";
  EXPECT_FALSE(replaced());

  // A later version that fits is offered in place, and lands.
  const std::string later_name = "qor-varnholt-0.3.1.dmg";
  const std::string later = pack_new_app("0.3.1", {});
  server.put("/" + later_name, later);
  publish("0.3.1", later_name, later);
  const auto offered = update_line_layout(dir.path(), "0.3.1", true);
  ASSERT_TRUE(offered);
  LauncherProcess launcher(executable(), with_opener);
  ASSERT_TRUE(launcher.wait_for_window()) << launcher.stderr_text();
  ASSERT_TRUE(wait_until([&] { return server.hits("/launcher.sig") >= 3; })) << "no update check";
  const auto& row = offered->row;
  EXPECT_TRUE(wait_until([&] {
    return launcher
        .bounds_of(bright_green, static_cast<int>(row[0]), static_cast<int>(row[1]) - 2, static_cast<int>(row[2]),
                   static_cast<int>(row[3]) + 2)
        .has_value();
  })) << "the later version is not offered in place";
  ASSERT_TRUE(click_at(launcher.window(), offered->offer.x, offered->offer.y));
  EXPECT_EQ(launcher.wait_exit(30s), 0);
  EXPECT_EQ(server.hits("/" + later_name), 1);
  EXPECT_EQ(version_mark(), "0.3.1") << "the later version did not land";
  close_the_relaunched_launcher(launcher);
}

// An app for the release's oldest macOS lands as any other.
class SelfUpdateForTheOldestMacOS : public SelfUpdateEndToEnd {
 protected:
  SelfUpdateForTheOldestMacOS() {
    change_new_app = [](const fs::path& new_app) { ask_for_macos(new_app, "12.0"); };
  }
};

TEST_F(SelfUpdateForTheOldestMacOS, Lands) {
  LauncherProcess launcher(executable(), env());
  start_update(launcher);
  EXPECT_EQ(launcher.wait_exit(30s), 0);
  EXPECT_TRUE(replaced());
  EXPECT_NE(slurp(app / "Contents" / "Info.plist").find("<string>12.0</string>"), std::string::npos);
  // The new launcher, started in the old one's place, is closed again.
  close_the_relaunched_launcher(launcher);
}

}  // namespace
}  // namespace qor::test
