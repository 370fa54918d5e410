#include "dosbox/run.hpp"

#include "dosbox/config.hpp"
#include "dosbox/fake_dosbox_record.hpp"
#include "dosbox/locate.hpp"
#include "core/constants.hpp"
#include "core/data_layout.hpp"
#include "game/dos_files.hpp"
#include "game/known_files.hpp"
#include "platform/spawn.hpp"
#include "support/test_support.hpp"
#include "support/outcome.hpp"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace qor {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempDir;

constexpr std::string_view PLAYING = "Playing. Close the game window or leave the Hall to come back here.";
constexpr std::string_view SETUP_OPEN = "Setup is open: S saves, Esc closes it.";
constexpr std::string_view FAREWELL = "Game closed. Farewell - may your road be safe.";
constexpr std::string_view STOPPED = "DOSBox stopped with an error. \"Show DOSBox log\" under Advanced says why.";
constexpr std::string_view FAKE_OUTPUT = "fake-dosbox: standard output\nfake-dosbox: standard error\n";
constexpr std::string_view NO_RESOURCES = "RENDER: Error setting fallback shaders, exiting\n";

// Every file and folder under `root`, to show that nothing was written.
std::set<fs::path> listing(const fs::path& root) {
  std::set<fs::path> names;
  for (const auto& entry : fs::recursive_directory_iterator(root)) names.insert(entry.path());
  return names;
}

// Changes the process's working directory for one test.
class ScopedWorkingDir {
 public:
  explicit ScopedWorkingDir(const fs::path& dir) : old_(fs::current_path()) { fs::current_path(dir); }
  ~ScopedWorkingDir() { fs::current_path(old_); }

 private:
  fs::path old_;
};

class RunEmulator : public ::testing::Test {
 protected:
  TempDir tmp;
  fs::path data = tmp / "data folder";  // a space, as under "Application Support"
  fs::path files = tmp / "files";
  fs::path record = tmp / "record";
  ScopedEnv record_env{"FAKE_DOSBOX_RECORD", record.string()};
  ScopedEnv exit_env{"FAKE_DOSBOX_EXIT", std::nullopt};
  ScopedEnv sleep_env{"FAKE_DOSBOX_SLEEP_MS", std::nullopt};
  ScopedEnv gate_env{"FAKE_DOSBOX_WAIT_FILE", std::nullopt};
  std::vector<fs::path> gates;
  // What the screens give the emulator and keep of it: the data folder, the settings, the
  // emulator found, the run they watch and the outcome they last showed.
  struct Screen {
    fs::path data_dir;
    Settings settings = default_settings();
    FoundEmulator emulator;
    EmulatorRun emulator_run;
    Outcome status;
  } s;

  void SetUp() override {
    fs::create_directories(game_folder(data));
    test::write(files / "QOR.COM", "lobby");
    test::write(files / "QORSETUP.COM", "setup");
    test::write(files / "HALL.DAX", "hall");
    s.data_dir = data;
    s.emulator = EmulatorPaths{QOR_FAKE_DOSBOX, files};
  }

  void TearDown() override {
    // Let any fake still waiting end, and collect it, so no test leaves a process behind.
    for (const auto& gate : gates) test::write(gate, "");
    if (s.emulator_run.active()) (void)wait_child(*s.emulator_run.child);
  }

  // Starts a run as the screens do: a started run is watched, and the outcome is shown.
  void start(bool setup) {
    auto started = run_emulator(s.data_dir, s.settings, s.emulator, setup);
    if (!started) {
      s.status = std::unexpected(started.error());
      return;
    }
    s.emulator_run = started->run;
    s.status = started->notice;
  }

  // The status line's text, for the messages of failed checks.
  std::string shown() const { return s.status ? *s.status : s.status.error(); }

  // A gate the fake waits for before it ends: the test decides when the emulator ends.
  fs::path hold_fake(std::string_view name) {
    fs::path gate = tmp / name;
    gates.push_back(gate);
    return gate;
  }

  static void wait_for_file(const fs::path& path) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(path)) {
      ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "the fake never wrote " << path;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  // Polls like the frame loop does until the run has ended.
  void poll_until_ended() {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (s.emulator_run.active()) {
      ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "the emulator never ended";
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (auto ended = poll_emulator(s.emulator_run)) s.status = *ended;
    }
  }

  test::FakeDosboxRecord read_record() {
    auto parsed = test::read_fake_dosbox_record(record.string());
    EXPECT_TRUE(parsed.has_value()) << "no record from the fake emulator";
    return parsed.value_or(test::FakeDosboxRecord{});
  }
};

TEST_F(RunEmulator, StartsTheEmulatorWithItsCommandLineFolderAndStreams) {
  // A descriptor the launcher holds open without close-on-exec must still not reach the child.
  const int stray = ::open("/dev/zero", O_RDONLY);
  ASSERT_GE(stray, 3);

  start(false);
  ::close(stray);
  EXPECT_TRUE(test::is_notice(s.status, PLAYING));
  ASSERT_TRUE(s.emulator_run.active());
  poll_until_ended();

  const fs::path real_data = fs::canonical(data);
  const auto rec = read_record();
  const std::vector<std::string> expected_args = {
      QOR_FAKE_DOSBOX, "--noprimaryconf",        "--nolocalconf", "--conf", (data / "qor.conf").string(),
      "--set",         "startup_verbosity=quiet"};
  EXPECT_EQ(rec.args, expected_args);
  EXPECT_EQ(rec.working_dir, real_data.string());
  const std::map<int, std::string> expected_descriptors = {
      {0, "/dev/null"}, {1, (real_data / "dosbox.log").string()}, {2, (real_data / "dosbox.log").string()}};
  EXPECT_EQ(rec.descriptors, expected_descriptors);

  // The emulator read the configuration written for this run.
  const std::string conf = emulator_config_text(true, Picture::Sharp, data, false);
  EXPECT_EQ(rec.conf, conf);
  EXPECT_EQ(test::slurp(data / "qor.conf"), conf);
  // Both streams went to the log, in the order they were written.
  EXPECT_EQ(test::slurp(data / "dosbox.log"), FAKE_OUTPUT);
  // The DOS-side files were brought into shape first.
  EXPECT_TRUE(fs::is_regular_file(game_folder(data) / "QORRUN.BAT"));
  EXPECT_EQ(test::slurp(game_folder(data) / "QOR.COM"), "lobby");

  EXPECT_TRUE(test::is_notice(s.status, FAREWELL));
}

TEST_F(RunEmulator, SetUpUsesTheSettingsAndTheSetUpProgram) {
  s.settings.fullscreen = false;
  s.settings.picture = Picture::Crt;
  start(true);
  EXPECT_TRUE(test::is_notice(s.status, SETUP_OPEN));
  poll_until_ended();
  const std::string conf = emulator_config_text(false, Picture::Crt, data, true);
  EXPECT_EQ(read_record().conf, conf);
  EXPECT_EQ(test::slurp(data / "qor.conf"), conf);
  EXPECT_TRUE(test::is_notice(s.status, FAREWELL));
}

TEST_F(RunEmulator, TheLogHoldsOnlyTheLastRun) {
  test::write(data / "dosbox.log", std::string(10000, 'x') + "\nan older run\n");
  for (int run = 0; run < 2; ++run) {
    start(false);
    ASSERT_TRUE(s.emulator_run.active()) << shown();
    poll_until_ended();
    EXPECT_EQ(test::slurp(data / "dosbox.log"), FAKE_OUTPUT) << "run " << run;
  }
}

TEST_F(RunEmulator, HowTheEmulatorEndedGoesToTheStatusLine) {
  struct Case {
    std::string exit;
    std::string_view status;
    bool is_error;
  };
  const Case cases[] = {
      {"0", FAREWELL, false},      {"1", STOPPED, true},         {"7", STOPPED, true},
      {"signal:9", STOPPED, true}, {"signal:15", STOPPED, true},
  };
  for (const auto& c : cases) {
    ScopedEnv how("FAKE_DOSBOX_EXIT", c.exit);
    start(false);
    ASSERT_TRUE(s.emulator_run.active()) << shown();
    poll_until_ended();
    EXPECT_EQ(shown(), c.status) << c.exit;
    EXPECT_EQ(!s.status.has_value(), c.is_error) << c.exit;
  }
}

TEST_F(RunEmulator, AMissingEmulatorIsReportedAndNothingIsWritten) {
  s.emulator = locate_emulator_at(fs::path("/nowhere/qor-varnholt"),
                                  [&](std::string_view name) -> std::optional<std::string> {
                                    if (name == "QOR_DOSBOX") return (tmp / "no dosbox").string();
                                    return std::nullopt;
                                  });
  ASSERT_FALSE(s.emulator.has_value());
  const auto before = listing(tmp.path());
  auto started = run_emulator(s.data_dir, s.settings, s.emulator, false);
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(started.error(),
            "DOSBox is missing (" + (tmp / "no dosbox").string() + "). Please download QOR Varnholt again.");
  EXPECT_EQ(listing(tmp.path()), before);
}

TEST_F(RunEmulator, PollingNeverWaitsForARunningEmulator) {
  ScopedEnv gate("FAKE_DOSBOX_WAIT_FILE", hold_fake("let it end").string());
  start(false);
  ASSERT_TRUE(s.emulator_run.active()) << shown();
  const pid_t child = *s.emulator_run.child;
  wait_for_file(record);

  // Were a poll to wait, the fake would end first (it gives up after a minute) and the run
  // would be over by the time the poll returned.
  for (int frame = 0; frame < 20; ++frame) EXPECT_FALSE(poll_emulator(s.emulator_run).has_value());
  ASSERT_TRUE(s.emulator_run.active());
  EXPECT_EQ(*s.emulator_run.child, child);
  EXPECT_TRUE(test::is_notice(s.status, PLAYING));
  EXPECT_EQ(::kill(child, 0), 0);

  test::write(tmp / "let it end", "");
  poll_until_ended();
  EXPECT_TRUE(test::is_notice(s.status, FAREWELL));
}

TEST_F(RunEmulator, ASecondRunLetsTheFirstEmulatorGoWithoutStoppingIt) {
  std::optional<ScopedEnv> gate;
  gate.emplace("FAKE_DOSBOX_WAIT_FILE", hold_fake("first may end").string());
  start(false);
  ASSERT_TRUE(s.emulator_run.active()) << shown();
  const pid_t first = *s.emulator_run.child;
  wait_for_file(record);
  fs::remove(record);

  gate.emplace("FAKE_DOSBOX_WAIT_FILE", hold_fake("second may end").string());
  start(false);
  ASSERT_TRUE(s.emulator_run.active()) << shown();
  const pid_t second = *s.emulator_run.child;
  EXPECT_NE(first, second);
  wait_for_file(record);

  // The first emulator still runs, and nothing collected it.
  int status = 0;
  EXPECT_EQ(::waitpid(first, &status, WNOHANG), 0);
  test::write(tmp / "first may end", "");
  ASSERT_EQ(::waitpid(first, &status, 0), first);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the first emulator was stopped: " << status;

  // Only the second one is watched.
  if (auto ended = poll_emulator(s.emulator_run)) s.status = *ended;
  EXPECT_EQ(s.emulator_run.child, second);
  test::write(tmp / "second may end", "");
  poll_until_ended();
  EXPECT_TRUE(test::is_notice(s.status, FAREWELL));
}

TEST_F(RunEmulator, TheEmulatorIsNeverLookedUpOnThePath) {
  // A bare name that only PATH could resolve.
  const fs::path bin = tmp / "bin";
  fs::create_directories(bin);
  fs::create_symlink(QOR_FAKE_DOSBOX, bin / "qor-test-dosbox");
  ScopedEnv path("PATH", bin.string());
  s.emulator = EmulatorPaths{"qor-test-dosbox", files};

  auto started = run_emulator(s.data_dir, s.settings, s.emulator, false);
  ASSERT_FALSE(started.has_value()) << "a run of " << *started->run.child;
  EXPECT_EQ(started.error(), "Couldn't start DOSBox: No such file or directory");
  EXPECT_FALSE(fs::exists(record));
  // What came before the start stays behind.
  EXPECT_EQ(test::slurp(data / "qor.conf"), emulator_config_text(true, Picture::Sharp, data, false));
  EXPECT_TRUE(fs::is_regular_file(data / "dosbox.log"));
  EXPECT_EQ(fs::file_size(data / "dosbox.log"), 0u);
}

TEST_F(RunEmulator, FilesThatCannotBeWrittenGiveTheSystemsText) {
  for (const char* blocked : {"qor.conf", "dosbox.log"}) {
    TempDir other;
    const fs::path dir = other / "data";
    fs::create_directories(game_folder(dir));
    fs::create_directories(dir / blocked);  // a folder where the file belongs
    s.data_dir = dir;
    auto started = run_emulator(s.data_dir, s.settings, s.emulator, false);
    ASSERT_FALSE(started.has_value()) << blocked << ": a run of " << *started->run.child;
    EXPECT_EQ(started.error(), "Is a directory") << blocked;
  }
  EXPECT_FALSE(fs::exists(record));
}

TEST_F(RunEmulator, AFailedWaitEmptiesTheSlot) {
  // Not a child of this process, so the wait itself fails.
  s.emulator_run.child = ::getppid();
  auto ended = poll_emulator(s.emulator_run);
  EXPECT_FALSE(s.emulator_run.active());
  ASSERT_TRUE(ended.has_value());
  EXPECT_TRUE(test::is_failure(*ended, "No child processes"));
}

TEST_F(RunEmulator, NothingToWatchChangesNothing) {
  EXPECT_FALSE(poll_emulator(s.emulator_run).has_value());
  EXPECT_FALSE(s.emulator_run.active());
}

// The child works in the data folder, so an empty (the working directory) or relative data
// folder and a relative emulator path must still name the same files there.
TEST_F(RunEmulator, RelativePathsStillNameTheSameFiles) {
  for (const char* relative : {"", "data folder"}) {
    ScopedWorkingDir cwd(relative[0] == '\0' ? data : tmp.path());
    fs::create_directories(tmp / "bin");
    fs::remove(tmp / "bin" / "dosbox");
    fs::create_symlink(QOR_FAKE_DOSBOX, tmp / "bin" / "dosbox");
    s.data_dir = relative;
    s.emulator = EmulatorPaths{relative[0] == '\0' ? "../bin/dosbox" : "bin/dosbox", files};
    fs::remove(record);

    start(false);
    ASSERT_TRUE(s.emulator_run.active()) << shown();
    poll_until_ended();
    EXPECT_TRUE(test::is_notice(s.status, FAREWELL)) << relative;
    const auto rec = read_record();
    ASSERT_EQ(rec.args.size(), 7u);
    EXPECT_EQ(fs::canonical(rec.args[0]), fs::canonical(QOR_FAKE_DOSBOX));
    EXPECT_EQ(fs::canonical(rec.args[4]), fs::canonical(data / "qor.conf"));
    EXPECT_EQ(rec.working_dir, fs::canonical(data).string());
    EXPECT_NE(rec.conf->find("mount x \"" + (fs::current_path() / relative).string()), std::string::npos) << *rec.conf;
  }
}

// The emulator a bundle carries finds its resources where the build put them and plays; the
// executable alone stops at once, as the real emulator does.
TEST_F(RunEmulator, TheBundledEmulatorHasItsResourcesAndPlays) {
  const fs::path bundle = QOR_FAKE_DOSBOX_BUNDLE;
  auto found = locate_emulator_at(bundle / "Contents/MacOS/qor-varnholt",
                                  [](std::string_view) { return std::optional<std::string>(); });
  ASSERT_TRUE(found.has_value()) << found.error();
  s.emulator = EmulatorPaths{found->dosbox_exe, files};
  start(false);
  ASSERT_TRUE(s.emulator_run.active()) << shown();
  poll_until_ended();
  EXPECT_TRUE(test::is_notice(s.status, FAREWELL)) << test::slurp(data / "dosbox.log");
  auto rec = read_record();
  EXPECT_EQ(rec.resources, fs::canonical(found->dosbox_exe).parent_path() / "resources");
  EXPECT_EQ(rec.ran, fs::canonical(game_folder(data)) / "QORRUN.BAT");

  // What a bundle holding the executable alone does.
  TempDir lone;
  fs::create_directories(lone / "MacOS");
  fs::copy_file(found->dosbox_exe, lone / "MacOS" / "dosbox");
  s.emulator = EmulatorPaths{lone / "MacOS" / "dosbox", files};
  fs::remove(record);
  start(false);
  ASSERT_TRUE(s.emulator_run.active()) << shown();
  poll_until_ended();
  EXPECT_TRUE(test::is_failure(s.status, STOPPED));
  EXPECT_EQ(test::slurp(data / "dosbox.log"), NO_RESOURCES);
  EXPECT_EQ(read_record().ran, std::nullopt);
}

// The emulator reads qor.conf in its DOS code page, where a folder named outside ASCII is
// another folder; the game must still be mounted and started from any data folder.
TEST_F(RunEmulator, AnyDataFolderIsMountedAndTheGameStarted) {
  for (std::string name : {"Donn\xC3\xA9\x65s de Jos\xC3\xA9", "say \"hi\"", "caf\xE9 not UTF-8", "plain name"}) {
    const fs::path folder = tmp / name;
    fs::create_directories(game_folder(folder));
    s.data_dir = folder;
    fs::remove(record);
    for (bool setup : {false, true}) {
      start(setup);
      ASSERT_TRUE(s.emulator_run.active()) << shown();
      poll_until_ended();
      EXPECT_TRUE(test::is_notice(s.status, FAREWELL));
      const auto rec = read_record();
      EXPECT_EQ(rec.mounted, fs::canonical(folder / "game")) << name;
      EXPECT_EQ(rec.ran, fs::canonical(game_folder(folder)) / (setup ? "QORSETUP.COM" : "QORRUN.BAT")) << name;
      EXPECT_EQ(test::slurp(folder / "dosbox.log"), FAKE_OUTPUT) << name;
    }
  }
}

// The trap the mount form avoids: an absolute path outside ASCII mounts nothing, yet the
// emulator reaches "exit" and ends with 0, so only what it ran tells.
TEST_F(RunEmulator, TheFakeLikeTheRealOneCannotMountAPathOutsideAscii) {
  const fs::path folder = tmp / "Donn\xC3\xA9\x65s";
  fs::create_directories(folder / "game" / "QOR");
  test::write(folder / "game" / "QOR" / "QORRUN.BAT", QORRUN_BAT);
  const std::string conf = "[autoexec]\nmount x \"" + (folder / "game").string() +
                           "\"\nx:\ncd \\QOR\ncall QORRUN\nexit\n";
  test::write(tmp / "absolute.conf", conf);
  SpawnRequest request;
  request.program = QOR_FAKE_DOSBOX;
  request.args = {"--conf", (tmp / "absolute.conf").string()};
  request.working_dir = folder;
  request.out = StreamTarget::null_device();
  auto ended = run_and_wait(request);
  ASSERT_TRUE(ended.has_value()) << ended.error();
  EXPECT_TRUE(ended->exited_cleanly());
  const auto rec = read_record();
  EXPECT_EQ(rec.mounted, std::nullopt);
  EXPECT_EQ(rec.ran, std::nullopt);

  // The same folder named relative to the working folder is found.
  test::write(tmp / "relative.conf", "[autoexec]\nmount x \"game\"\nx:\ncd \\QOR\ncall QORRUN\nexit\n");
  request.args = {"--conf", (tmp / "relative.conf").string()};
  ended = run_and_wait(request);
  ASSERT_TRUE(ended.has_value()) << ended.error();
  EXPECT_EQ(read_record().ran, fs::canonical(folder / "game" / "QOR" / "QORRUN.BAT"));
}

// Before each run the DOS-side files are brought into shape without force: a lobby program a
// game-file update installed, or one the player changed, survives play and set-up.
TEST_F(RunEmulator, PlayAndSetUpLeaveChangedLobbyFilesAlone) {
  struct Case {
    std::string what;
    std::string content;
    std::optional<std::string> recorded;  // the installed row for QOR.COM
    std::string dos_version;
  };
  const Case cases[] = {
      {"a newer update's lobby program", "lobby 1.6.0", md5_hex("lobby 1.6.0"), "1.6.0-abc1234"},
      {"a lobby program the player changed", "the player's lobby", std::nullopt, std::string(DOS_FILES_VERSION)},
  };
  for (const auto& c : cases) {
    for (bool setup : {false, true}) {
      test::write(game_folder(data) / "QOR.COM", c.content);
      s.settings.installed.clear();
      if (c.recorded) s.settings.installed["QOR.COM"] = *c.recorded;
      s.settings.dos_version = c.dos_version;
      start(setup);
      ASSERT_TRUE(s.emulator_run.active()) << shown();
      poll_until_ended();
      EXPECT_EQ(test::slurp(game_folder(data) / "QOR.COM"), c.content) << c.what << (setup ? ", set-up" : ", play");
      EXPECT_EQ(s.settings.dos_version, c.dos_version) << c.what;
      EXPECT_EQ(s.settings.installed.contains("QOR.COM"), c.recorded.has_value()) << c.what;
      if (c.recorded) {
        EXPECT_EQ(s.settings.installed["QOR.COM"], *c.recorded) << c.what;
      }
      // The files it does own are still brought up to the shipped ones.
      EXPECT_EQ(test::slurp(game_folder(data) / "QORSETUP.COM"), "setup") << c.what;
    }
  }
}

// The emulator gets the launcher's own environment, every variable as it is and nothing more.
TEST_F(RunEmulator, TheEmulatorGetsTheLaunchersEnvironmentUnchanged) {
  ScopedEnv odd("QOR_TEST_ODD_VALUE", " spaces, = and \xC3\xA9 ");
  ScopedEnv empty("QOR_TEST_EMPTY", "");
  ScopedEnv home("HOME", (tmp / "home").string());
  std::vector<std::string> expected;
  for (char** entry = environ; *entry != nullptr; ++entry) expected.emplace_back(*entry);

  start(false);
  ASSERT_TRUE(s.emulator_run.active()) << shown();
  poll_until_ended();
  EXPECT_EQ(read_record().environment, expected);
}

}  // namespace
}  // namespace qor
