// One operation of the launcher that writes to disk, run over a test root so that the fault
// tests can fail its system calls one at a time:
//
//   fault_operation <operation> setup <root>   lays the root out as it is before the operation
//   fault_operation <operation> run <root>     lays it out, arms the fault shim (when it is
//                                              preloaded), runs the operation, disarms the shim
//                                              and prints the outcome
//   fault_operation <operation> start <root>   the launcher's next start over that root
//
// The set-up uses the launcher's own operations where it can (a copy is added the way a player
// adds one), so the state before each operation is one the launcher really produces. Only what
// happens between arming and disarming is counted and failed. Without the shim, the run can
// meet failures of the system's own instead: a full disk (QOR_FREE_PAGES) or writes cut short
// (QOR_WRITE_LIMIT), set up after the set-up (see Limits).
#include "core/launcher_state.hpp"
#include "core/settings.hpp"
#include "fixture/game_fixture.hpp"
#include "game/add_copy.hpp"
#include "game/dos_files.hpp"
#include "game/repair.hpp"
#include "main/startup.hpp"
#include "support/child.hpp"
#include "support/test_support.hpp"
#include "platform/spawn.hpp"
#include "update/digest.hpp"
#include "update/app_swap.hpp"
#include "update/self_update.hpp"
#include "update/game_update.hpp"
#if QOR_FAULT_SELF_UPDATE
#include "update/local_server.hpp"
#endif

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
#include <functional>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

namespace qor::faults {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void die(const std::string& why) {
  std::fprintf(stderr, "fault_operation: %s\n", why.c_str());
  std::fflush(stderr);
  std::_Exit(3);
}

// The set-up writes with the standard library, not with the launcher's helpers under test.
void put(const fs::path& path, std::string_view bytes) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) die("cannot write " + path.string());
}

void remove_tree(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
  if (ec) die(path.string() + ": " + ec.message());
}

// ---- The shim's controls -----------------------------------------------------------------------

// The shim is found by name: without it (a plain run for the reference states) nothing is
// counted. A fault asked for in the environment without the shim loaded is a broken test.
struct Shim {
  void (*arm)() = nullptr;
  void (*disarm)() = nullptr;

  Shim() {
    arm = reinterpret_cast<void (*)()>(::dlsym(RTLD_DEFAULT, "qor_fault_arm"));
    disarm = reinterpret_cast<void (*)()>(::dlsym(RTLD_DEFAULT, "qor_fault_disarm"));
    if (std::getenv("QOR_FAULT_ACTION") != nullptr && (arm == nullptr || disarm == nullptr)) {
      die("QOR_FAULT_ACTION is set but the fault shim is not preloaded");
    }
  }
  // The markers are harmless failing calls that stand out in an strace of the run, so the
  // coverage script can tell the operation's calls from the set-up's.
  void on() const {
    (void)::access("/qor-fault-marker-armed", F_OK);
    if (arm) arm();
  }
  void off() const {
    if (disarm) disarm();
    (void)::access("/qor-fault-marker-disarmed", F_OK);
  }
};

// ---- The test root -----------------------------------------------------------------------------

struct Root {
  fs::path root;
  fs::path data() const { return root / "data"; }
  fs::path files() const { return root / "files"; }
  fs::path dosbox() const { return root / "dosbox"; }
  fs::path source() const { return root / "source"; }
  fs::path staging() const { return root / "staging"; }
  fs::path apps() const { return root / "apps"; }
  fs::path app() const { return apps() / "QOR Varnholt.app"; }
};

std::string shipped(std::string_view name) { return "shipped " + std::string(name) + " of DOS files 1.5.0\r\n"; }

// The launcher's surroundings: its shipped DOS files, a stand-in emulator, an update source
// where nothing listens, and the player's own files beside the data folder.
void lay_out_surroundings(const Root& r) {
  for (auto name : SHIPPED_DOS_FILES) put(r.files() / name, shipped(name));
  put(r.dosbox(), "#!/bin/sh\nexit 0\n");
  put(r.root / "neighbour" / "notes.txt", "The player's own notes, next to the data folder.\n");
  put(r.root / "neighbour" / "Saves" / "SAVE1.DAT", "A saved game the player keeps elsewhere.\r\n");
  fs::create_directories(r.data());
}

// Everything outside the data folder and the app's folder gets one fixed time, so the driver can
// tell a file the operation touched from one the set-up of another run wrote.
void settle_times_outside(const Root& r) {
  const auto fixed = std::chrono::file_clock::from_sys(std::chrono::sys_seconds{std::chrono::seconds{1577836800}});
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(r.root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it.depth() == 0 && (it->path() == r.data() || it->path() == r.apps())) {
      it.disable_recursion_pending();
      continue;
    }
    fs::last_write_time(it->path(), fixed, ec);
    if (ec) die(it->path().string() + ": " + ec.message());
  }
}

void set_environment(const Root& r) {
  ::setenv("QOR_DOSBOX", r.dosbox().c_str(), 1);
  ::setenv("QOR_FILES", r.files().c_str(), 1);
  ::setenv("QOR_UPDATE_BASE", "http://127.0.0.1:9/", 1);
  ::setenv("PATH", (std::string(QOR_FAKE_TOOLS_DIR) + ":/usr/bin:/bin").c_str(), 1);
  ::unsetenv("FAKE_TOOL_LOG");
  ::unsetenv("FAKE_HDIUTIL_ATTACH_FAILS");
  ::unsetenv("QOR_DATA");
}

// The launcher's state over the data folder as the frame loop holds it after a start: the
// settings from disk and the emulator found. (Start-up itself also starts the update check,
// which is not wanted running while a fault is armed.)
LauncherState loaded_state(const Root& r) {
  LauncherState state;
  state.data_dir = r.data();
  state.settings = load_settings(r.data());
  state.emulator = EmulatorPaths{r.dosbox(), r.files()};
  return state;
}

void first_start_settings(const Root& r) {
  Settings settings = default_settings();
  settings.launcher_version = "0.2.2";
  if (!save_settings(r.data(), settings)) die("cannot save the first settings");
}

// Adds the fixture copy the way a player does (folder route), from a staging folder that is
// gone again afterwards.
void add_copy_as_player(const Root& r, const test::CopyOptions& options = {}) {
  if (!test::write_game_copy(r.staging() / "QOR", options)) die("cannot write the staging copy");
  LauncherState state = loaded_state(r);
  set_status(state, add_game_copy(state.data_dir, state.settings, state.emulator, r.staging()));
  if (state.status_is_error) die("adding the set-up copy failed: " + state.status);
  remove_tree(r.staging());
}

void save(const LauncherState& state) {
  if (!save_settings(state)) die("cannot save the set-up settings");
}

// Game files the player's own programs keep in the game folder.
void add_players_game_files(const Root& r) {
  put(game_folder(r.data()) / "SAVE1.DAT", "A character the game saved.\r\n");
  put(game_folder(r.data()) / "QOR.CFG",
      "; the player's own lines, kept by every rewrite\r\nNAME=Aldric\r\nMUSIC=ON\r\nphone = old.example:23\r\n"
      "PORT=2\r\n");
}

// ---- The operations ----------------------------------------------------------------------------

struct Outcome {
  bool ok = true;
  std::string text;
};

Outcome status_of(const LauncherState& state) { return {!state.status_is_error, state.status}; }

// Adds the copy at `source` with the shim armed, as a drop or a chooser does.
Outcome add_under_shim(const Root& r, const Shim& shim, const fs::path& source) {
  LauncherState state = loaded_state(r);
  shim.on();
  set_status(state, add_game_copy(state.data_dir, state.settings, state.emulator, source));
  shim.off();
  return status_of(state);
}

// A second copy replaces the first: GAME.EXE of another accepted build, no DISK.1 of its own
// (so the default is written), lower-case names and an extra file, found one level down.
void set_up_add_copy_folder(const Root& r) {
  first_start_settings(r);
  add_copy_as_player(r);
  add_players_game_files(r);
  test::CopyOptions second;
  second.lower_case = true;
  second.with_disk_1 = false;
  second.game_exe_variant = 1;
  if (!test::write_game_copy(r.source() / "Games" / "QOR", second)) die("cannot write the source copy");
  put(r.source() / "Games" / "QOR" / "README.TXT", "Not a game file.\r\n");
}
Outcome run_add_copy_folder(const Root& r, const Shim& shim) { return add_under_shim(r, shim, r.source() / "Games"); }

// The second copy of the other harnesses: another build of GAME.EXE without a DISK.1 of its own,
// given as the folder itself.
test::CopyOptions other_build() {
  test::CopyOptions options;
  options.game_exe_variant = 1;
  options.with_disk_1 = false;
  return options;
}

// A copy over another whose configuration files are as the launcher last wrote them, with a
// line of the player's own in QOR.CFG: the add has nothing to change in them.
void set_up_add_copy_over_another(const Root& r) {
  first_start_settings(r);
  add_copy_as_player(r);
  const fs::path qor_cfg = game_folder(r.data()) / "QOR.CFG";
  put(qor_cfg, qor_cfg_text(test::slurp(qor_cfg) + "NAME=Hero of the Hall\r\n", loaded_state(r).settings.server));
  if (!test::write_game_copy(r.source() / "QOR", other_build())) die("cannot write the source copy");
}
Outcome run_add_copy_over_another(const Root& r, const Shim& shim) {
  return add_under_shim(r, shim, r.source() / "QOR");
}

// The first copy into a data folder that holds nothing yet, not even settings, from a folder.
void set_up_add_first_copy(const Root& r) {
  if (!test::write_game_copy(r.source() / "QOR", other_build())) die("cannot write the source copy");
}

// A first copy into a data folder that has only its first start behind it, from a zip. The zip
// is built byte by byte, with fixed times, so every run starts from the same bytes.
void set_up_add_copy_zip(const Root& r) {
  first_start_settings(r);
  std::vector<test::RawZipEntry> entries;
  entries.push_back({.name = "QOR/"});
  for (const auto& [name, content] : test::fixture_file_set()) {
    entries.push_back({.name = "QOR/" + name, .data = content, .deflate = true});
  }
  entries.push_back({.name = "QOR/README.TXT", .data = "Not a game file.\r\n", .deflate = true});
  put(r.source() / "Duskhollow 2.22.zip", test::raw_zip(entries));
}
Outcome run_add_copy_zip(const Root& r, const Shim& shim) {
  return add_under_shim(r, shim, r.source() / "Duskhollow 2.22.zip");
}

// A damaged working copy: every other game file gone (GEO.DAX among them), the rest damaged by a
// crash of the game, the lobby program from a later update.
void set_up_repair(const Root& r) {
  first_start_settings(r);
  add_copy_as_player(r);
  add_players_game_files(r);
  const fs::path game = game_folder(r.data());
  bool gone = true;
  for (const auto& name : test::game_copy_names()) {
    if (gone) {
      remove_tree(game / name);
    } else {
      put(game / name, "damaged by a crash of the game");
    }
    gone = !gone;
  }
  if (fs::exists(game / "GEO.DAX")) die("GEO.DAX is meant to be among the files gone");
  const std::string updated = "lobby 1.6.0 from a game-file update\r\n";
  put(game / "QOR.COM", updated);
  LauncherState state = loaded_state(r);
  state.settings.installed["QOR.COM"] = md5_hex(updated);
  state.settings.dos_version = "1.6.0-abc";
  save(state);
}
Outcome run_repair(const Root& r, const Shim& shim) {
  LauncherState state = loaded_state(r);
  shim.on();
  set_status(state, repair_game_files(state.data_dir, state.settings, state.emulator));
  shim.off();
  return status_of(state);
}

// Before PLAY: the lobby program an older launcher put there is brought up to date, HALL.DAX
// the player changed stays, QORRUN.BAT is missing, GAME.CFG names another drive, QOR.CFG holds
// the player's own lines, and the server setting changed since the last write.
void set_up_dos_files(const Root& r) {
  first_start_settings(r);
  add_copy_as_player(r);
  add_players_game_files(r);
  const fs::path game = game_folder(r.data());
  const std::string older = "shipped QOR.COM of DOS files 1.4.0\r\n";
  put(game / "QOR.COM", older);
  put(game / "HALL.DAX", "the player's own hall picture");
  remove_tree(game / "QORRUN.BAT");
  put(game / "GAME.CFG", "2.22\r\nE\r\nP\r\n\r\nF\r\nC:\\GAMES\\QOR\\\r\nN\r\nY\r\nY\r\n4\r\nextra 11\r\nextra 12\r\n");
  LauncherState state = loaded_state(r);
  state.settings.installed["QOR.COM"] = md5_hex(older);
  state.settings.server = "  play.example:7000 ";
  save(state);
}
Outcome run_dos_files(const Root& r, const Shim& shim) {
  LauncherState state = loaded_state(r);
  shim.on();
  auto written = write_dos_files(state.data_dir, state.settings, state.emulator, false);
  shim.off();
  if (!written) return {false, written.error()};
  return {true, "written"};
}

// A verified game-file update waiting in memory: two files change, one is already in place.
void set_up_game_update(const Root& r) {
  first_start_settings(r);
  add_copy_as_player(r);
  add_players_game_files(r);
}
GameUpdate the_game_update() {
  return GameUpdate{"1.6.0-9a8b7c6",
                    {{"QOR.COM", "lobby program 1.6.0\r\n"},
                     {"QORSETUP.COM", shipped("QORSETUP.COM")},
                     {"HALL.DAX", "hall picture 1.6.0"}}};
}
Outcome run_game_update(const Root& r, const Shim& shim) {
  LauncherState state = loaded_state(r);
  std::optional<GameUpdate> pending = the_game_update();
  shim.on();
  auto applied = apply_game_update(state.data_dir, state.settings, pending, false);
  shim.off();
  if (applied) set_status(state, *applied);
  return status_of(state);
}

// ---- Self-update ----
// Served by the test HTTP server, which the libc++ build has none of (Debian's cpp-httplib is
// compiled against libstdc++): that build runs the operations that stay on the disk.
#if QOR_FAULT_SELF_UPDATE

void write_app(const fs::path& app, const std::string& version) {
  put(app / "Contents" / "MacOS" / "qor-varnholt", "#!/bin/sh\necho launcher " + version + "\n");
  fs::permissions(app / "Contents" / "MacOS" / "qor-varnholt", fs::perms::owner_exec | fs::perms::group_exec,
                  fs::perm_options::add);
  put(app / "Contents" / "Info.plist",
      "<plist><dict><key>CFBundleExecutable</key><string>qor-varnholt</string>"
      "<key>CFBundleShortVersionString</key><string>" +
          version + "</string></dict></plist>\n");
  put(app / "Contents" / "Resources" / "version.txt", version);
  put(app / "Contents" / "Resources" / "files" / "QOR.COM", "lobby of launcher " + version + "\r\n");
}

// The "disk image" the stand-in hdiutil attaches is a tar archive; made with fixed times and
// owners so every run downloads the same bytes.
std::string make_disk_image(const Root& r) {
  const fs::path stage = r.staging() / "image";
  write_app(stage / "QOR Varnholt.app", "0.3.0");
  const fs::path out = r.staging() / "image.tar";
  SpawnRequest tar;
  tar.program = find_on_path("tar").value_or("/usr/bin/tar");
  tar.args = {"--sort=name", "--mtime=@0",   "--owner=0", "--group=0",  "--numeric-owner",
              "-C",          stage.string(), "-cf",       out.string(), "."};
  auto end = run_and_wait(tar);
  if (!end || !end->exited_cleanly()) die("tar failed");
  std::string bytes = test::slurp(out);
  if (bytes.empty()) die("cannot read the disk image");
  remove_tree(r.staging());
  return bytes;
}

void set_up_self_update(const Root& r) {
  first_start_settings(r);
  write_app(r.app(), "0.2.2");
  // A work folder left by an earlier attempt, which the update empties first.
  put(r.data() / "update" / "mnt" / "left over", "from an attempt that was cut short");
}
Outcome run_self_update_operation(const Root& r, const Shim& shim) {
  const std::string image = make_disk_image(r);
  test::LocalServer server;
  server.put("/download/qor-varnholt-0.3.0.dmg", image);
  ::setenv("QOR_UPDATE_BASE", (server.base() + "download/").c_str(), 1);
  LauncherUpdate update{"0.3.0", {"macos", "qor-varnholt-0.3.0.dmg", sha256_hex(image), image.size()}};
  SelfUpdateSetup setup = default_self_update_setup();
  setup.client.overall_limit = std::chrono::seconds(30);
  setup.client.connect_limit = std::chrono::seconds(5);
  setup.find_app = [app = r.app()] { return std::optional<fs::path>(app); };
  auto progress = std::make_shared<DownloadProgress>(0);
  auto [sender, receiver] = make_channel<SelfUpdateResult>();

  shim.on();
  run_self_update(r.data(), update, progress, std::move(sender), std::move(setup));
  shim.off();

  auto result = receiver.try_receive();
  if (!result) return {false, "the self-update sent no result"};
  if (!*result) return {false, result->error().text};
  return {true, result->value().string()};
}

// The same on a volume without the one-step swap (the shim refuses it as vfat does), so the two
// apps trade places by renames.
Outcome run_self_update_by_renames(const Root& r, const Shim& shim) {
  ::setenv("QOR_FAULT_NO_EXCHANGE", "1", 1);
  return run_self_update_operation(r, shim);
}
#endif

// ---- Settings ----

// A player's own settings file with one slip: "false" in quotes.
constexpr std::string_view HAND_EDITED_SETTINGS =
    "{\n  \"fullscreen\": \"false\",\n  \"server\": \"play.example:7000\",\n  \"installed\": {}\n}\n";

void set_up_settings_save(const Root& r) {
  first_start_settings(r);
  add_copy_as_player(r);
}
Outcome run_settings_save(const Root& r, const Shim& shim) {
  LauncherState state = loaded_state(r);
  state.settings.picture = Picture::Crt;
  state.settings.fullscreen = false;
  state.settings.server = "play.example:7000";
  shim.on();
  auto saved = save_settings(state);
  shim.off();
  if (!saved) return {false, saved.error()};
  return {true, "saved"};
}

// A start over a settings file the player edited by hand and got one value wrong: its bytes go
// aside as "settings.json.rejected" before the defaults are written over it.
void set_up_start_with_rejected_settings(const Root& r) {
  first_start_settings(r);
  add_copy_as_player(r);
  put(r.data() / "settings.json", HAND_EDITED_SETTINGS);
}

// The next start after a crash in the middle of adding a second copy: the pristine copy already
// swapped to the new one but the old one still beside it, the game folder's new files staged and
// marked ready but none renamed in yet, and what earlier crashes left: a staged pristine copy and
// a settings file half written. Start-up puts the ready files in and deletes the rest.
void set_up_start_after_add_crash(const Root& r) {
  first_start_settings(r);
  add_copy_as_player(r);
  add_players_game_files(r);
  const fs::path game = game_folder(r.data());
  const fs::path before = r.root / "before";
  fs::copy(original_folder(r.data()), before);
  test::CopyOptions second;
  second.game_exe_variant = 1;
  add_copy_as_player(r, second);

  const fs::path ready = game / "files.qor-tmp-4242-ready";
  fs::create_directories(ready);
  for (const auto& entry : fs::directory_iterator(original_folder(r.data()))) {
    const fs::path name = entry.path().filename();
    fs::rename(game / name, ready / name);
    fs::copy_file(before / name, game / name);
  }
  fs::copy(before, r.data() / "original.qor-tmp-4242-aside");
  remove_tree(before);
  put(r.data() / "original.qor-tmp-4241-staged" / "GAME.EXE", "half of a copy an earlier crash left");
  put(r.data() / "settings.json.qor-tmp-4241", "{\"server\": \"half");
}
Outcome run_start(const Root& r, const Shim& shim) {
  shim.on();
  LauncherState state = new_launcher_state(r.data(), std::nullopt);
  shim.off();
  // The update check it started writes nothing and is given up with the state.
  return status_of(state);
}

// The next start after a crash in the middle of the pristine copy's swap where the system cannot
// swap two folders in one step: the old copy moved aside and the new one not yet renamed in.
// Start-up puts the old copy back, whole, and deletes the new one's staged folder.
void set_up_start_after_swap_crash(const Root& r) {
  first_start_settings(r);
  add_copy_as_player(r);
  add_players_game_files(r);
  fs::rename(original_folder(r.data()), r.data() / "original.qor-tmp-4242-aside");
  test::CopyOptions second;
  second.game_exe_variant = 1;
  if (!test::write_game_copy(r.data() / "original.qor-tmp-4242-staged", second)) die("cannot write the staged copy");
}

// ---- Real limits -------------------------------------------------------------------------------

// Failures the system makes itself, set after the set-up so that only the operation meets them:
// QOR_FREE_PAGES=N fills the disk holding the root (a small RAM disk the driver mounted) but for
// N pages of 4096 bytes, with a file beside the root; QOR_WRITE_LIMIT=N cuts every write short
// at N bytes into a file (the file size limit, EFBIG).
struct Limits {
  fs::path filler;
  bool write_limit = false;

  static Limits from_environment(const Root& r) {
    Limits limits;
    if (const char* pages = std::getenv("QOR_FREE_PAGES")) {
      if (!test::fill_disk_but(r.root.parent_path(), std::strtoul(pages, nullptr, 10))) die("cannot fill the disk");
      limits.filler = r.root.parent_path() / "filler";
    }
    if (const char* bytes = std::getenv("QOR_WRITE_LIMIT")) {
      std::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{static_cast<rlim_t>(std::strtoul(bytes, nullptr, 10)), RLIM_INFINITY};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) die("cannot limit the file size");
      limits.write_limit = true;
    }
    return limits;
  }
  // So the outcome can be printed, and the next start has room.
  void lift() const {
    if (write_limit) {
      const rlimit none{RLIM_INFINITY, RLIM_INFINITY};
      if (::setrlimit(RLIMIT_FSIZE, &none) != 0) die("cannot lift the file size limit");
    }
    std::error_code ec;
    if (!filler.empty() && !fs::remove(filler, ec)) die("cannot remove the filler");
  }
};

struct Operation {
  std::string_view name;
  std::function<void(const Root&)> set_up;
  std::function<Outcome(const Root&, const Shim&)> run;
};

const std::vector<Operation>& operations() {
  static const std::vector<Operation> all = {
      {"add-copy-folder", set_up_add_copy_folder, run_add_copy_folder},
      {"add-copy-over-another", set_up_add_copy_over_another, run_add_copy_over_another},
      {"add-first-copy", set_up_add_first_copy, run_add_copy_over_another},
      {"add-copy-zip", set_up_add_copy_zip, run_add_copy_zip},
      {"repair", set_up_repair, run_repair},
      {"dos-files", set_up_dos_files, run_dos_files},
      {"game-update", set_up_game_update, run_game_update},
#if QOR_FAULT_SELF_UPDATE
      {"self-update", set_up_self_update, run_self_update_operation},
      {"self-update-by-renames", set_up_self_update, run_self_update_by_renames},
#endif
      {"settings-save", set_up_settings_save, run_settings_save},
      {"start-with-rejected-settings", set_up_start_with_rejected_settings, run_start},
      {"start-after-add-crash", set_up_start_after_add_crash, run_start},
      {"start-after-swap-crash", set_up_start_after_swap_crash, run_start},
  };
  return all;
}

// The next start: the launcher's own start-up over the data folder, then what the player would
// see. The update check it starts goes to a port where nothing listens and writes nothing.
int next_start(const Root& r) {
  LauncherState state = new_launcher_state(r.data(), std::nullopt);
  // What start-up does with the app it runs from (the test program runs from none).
  if (fs::exists(r.apps())) (void)put_app_back_under_its_name(r.app());
  std::printf("form %s\n", pristine_copy_is_complete(r.data()) ? "ready" : "first-run");
  std::printf("status %s %s\n", state.status_is_error ? "error" : "notice", state.status.c_str());
  std::fflush(stdout);
  // The update check thread is not joined: the process ends here as the launcher would at exit.
  std::_Exit(0);
}

int operation_main(int argc, char** argv) {
  if (argc != 4) die("usage: fault_operation <operation> setup|run|start <root>");
  const std::string_view name = argv[1];
  const std::string_view phase = argv[2];
  const Root r{fs::absolute(argv[3])};
  const Operation* op = nullptr;
  for (const auto& candidate : operations()) {
    if (candidate.name == name) op = &candidate;
  }
  if (op == nullptr) die("no operation " + std::string(name));
  const Shim shim;
  set_environment(r);

  if (phase == "start") return next_start(r);
  if (phase != "setup" && phase != "run") die("no phase " + std::string(phase));

  lay_out_surroundings(r);
  op->set_up(r);
  settle_times_outside(r);
  if (phase == "setup") {
    std::printf("set up\n");
    return 0;
  }
  const Limits limits = Limits::from_environment(r);
  Outcome outcome = op->run(r, shim);
  limits.lift();
  std::printf("outcome %s\nstatus %s\n", outcome.ok ? "ok" : "error", outcome.text.c_str());
  std::fflush(stdout);
  // An operation that runs start-up leaves its update check's thread running, as the launcher
  // does: the process ends as the launcher's does, without tearing libraries down under it.
  std::_Exit(0);
}

}  // namespace
}  // namespace qor::faults

int main(int argc, char** argv) { return qor::faults::operation_main(argc, argv); }
