#include "update/self_update.hpp"

#include "core/constants.hpp"
#include "core/data_layout.hpp"
#include "mac/bundle.hpp"
#include "platform/exchange.hpp"
#include "platform/files.hpp"
#include "platform/flush.hpp"
#include "platform/owned_fd.hpp"
#include "platform/spawn.hpp"
#include "update/app_runnable.hpp"
#include "update/app_swap.hpp"
#include "update/digest.hpp"
#include "update/refused_update.hpp"
#include "update/relaunch.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <exception>
#include <fmt/format.h>
#include <system_error>

namespace qor {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view NEW_APP_NAME = "QOR Varnholt.app";

void remove_tree(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
}

// Runs a tool found on PATH and waits for it; its standard output is not wanted.
std::expected<ChildEnd, std::string> run_tool(const fs::path& tool, std::vector<std::string> args) {
  SpawnRequest request;
  request.program = tool;
  request.args = std::move(args);
  request.out = StreamTarget::null_device();
  return run_and_wait(request);
}

SelfUpdateResult fail(std::string text) { return std::unexpected(SelfUpdateFailure{std::move(text)}); }

// True when a volume is attached at the folder: it lies on another device than its parent.
bool volume_attached_at(const fs::path& mount_point) {
  struct stat at{};
  struct stat parent{};
  if (::lstat(mount_point.c_str(), &at) != 0 || !S_ISDIR(at.st_mode)) return false;
  if (::stat(mount_point.parent_path().c_str(), &parent) != 0) return false;
  return at.st_dev != parent.st_dev;
}

// Detaches the disk image at the mount point even while something still looks into it.
void force_detach(const fs::path& hdiutil, const fs::path& mount_point) {
  (void)run_tool(hdiutil, {"detach", mount_point.string(), "-force", "-quiet"});
}

// Detaches the disk image at the mount point. The Finder, Spotlight or a virus scanner may still
// be looking into the volume: a plain detach that fails is forced, or the volume would stay
// attached at the mount point and no later update could attach its image there.
void detach_image(const fs::path& hdiutil, const fs::path& mount_point) {
  auto detached = run_tool(hdiutil, {"detach", mount_point.string(), "-quiet"});
  if (!detached || !detached->exited_cleanly()) force_detach(hdiutil, mount_point);
}

// Holds the app's folder for as long as the descriptor is open. The errno where it cannot: EWOULDBLOCK
// while another process holds it; anything else where the folder cannot be opened or locked at
// all (a network volume), and then the update goes on unguarded, as it would alone.
std::expected<OwnedFd, int> lock_app_folder(const fs::path& folder) {
  OwnedFd fd{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (!fd.valid()) return std::unexpected(errno);
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return std::unexpected(errno);
  return fd;
}

// The fourteen steps; every return is the task's one result.
SelfUpdateResult replace_app(const fs::path& data_dir, const LauncherUpdate& update, DownloadProgress* progress,
                             const SelfUpdateSetup& setup, StopSignal stop) {
  const ManifestEntry& entry = update.entry;

  // 1-2: fetch and check the disk image before anything on disk changes.
  auto image = download(setup.client, entry.name, entry.size, progress, stop);
  if (!image) return fail(image.error().text);
  if (!matches_entry(*image, entry)) {
    return fail(fmt::format("The download doesn't match what {} signed - nothing was changed.", site_host()));
  }
  // Asked to stop (the window closes): this is the last moment at which nothing on disk has
  // changed. From here on the task runs to its end, so the app is never left half-replaced.
  if (stop.stop_requested()) return fail("Stopped before anything was changed.");

  // 3: a fresh work folder. An image an earlier update left attached (its detach failed, or the
  // launcher ended between attaching and detaching it) goes first: the folder could not be
  // emptied, nor the new image attached at its mount point, while it stays.
  const fs::path work = update_folder(data_dir);
  const fs::path mount_point = work / "mnt";
  if (volume_attached_at(mount_point)) {
    if (auto hdiutil = find_on_path("hdiutil")) force_detach(*hdiutil, mount_point);
  }
  remove_tree(work);
  std::error_code ec;
  fs::create_directories(work, ec);
  if (ec) return fail(error_text(ec));

  // 4-5: the running app, its folder and its (possibly user-chosen) name.
  auto app = setup.find_app();
  if (!app) return fail("Not running from an app.");
  const fs::path running = *app;
  // Started from `.{name}.old` after a swap by renames was cut short: the app's own name counts.
  app = app_own_path(*app);
  auto folder = app_parent_folder(*app);
  if (!folder) return fail("No folder for the app.");
  // Launchers of other data folders (another user of this Mac, say) may run the same app: one at
  // a time replaces it, or one would copy into the new copy another is swapping in.
  const auto replacing = lock_app_folder(*folder);
  if (!replacing && replacing.error() == EWOULDBLOCK) return fail("another launcher is updating this app right now.");
  // An earlier swap by renames cut short left the app without its name: it goes back first, or
  // the old app under `.{name}.old` would be deleted below as a leftover.
  (void)put_app_back_under_its_name(running);

  // 6: the disk image file.
  const fs::path disk_image = work / "new.dmg";
  if (auto written = write_file(disk_image, *image); !written) return fail(written.error());
  image->clear();
  image->shrink_to_fit();

  // 7: attach it where nobody else looks. hdiutil mounts onto a folder that is there already.
  auto hdiutil = find_on_path("hdiutil");
  if (!hdiutil) return fail(fmt::format("hdiutil: {}", errno_text(ENOENT)));
  fs::create_directory(mount_point, ec);
  if (ec) return fail(error_text(ec));
  auto attached = run_tool(*hdiutil, {"attach", "-nobrowse", "-readonly", "-noautoopen", "-mountpoint",
                                      mount_point.string(), disk_image.string()});
  if (!attached) return fail(fmt::format("hdiutil: {}", attached.error()));
  if (!attached->exited_cleanly()) return fail("Couldn't open the update's disk image.");

  // 8-10: copy the new app out beside the running one, then let the image go. Copies another
  // user of this Mac left beside the app may not be ours to delete: the copies take names that
  // are free.
  const auto [new_copy, old_copy] = free_app_copies(*app);
  bool copied = false;
  if (auto ditto = find_on_path("ditto")) {
    auto run = run_tool(*ditto, {(mount_point / NEW_APP_NAME).string(), new_copy.string()});
    copied = run && run->exited_cleanly();
  }
  detach_image(*hdiutil, mount_point);

  // 11: only a copy that holds the launcher may take the app's place.
  if (!copied || !qor::is_regular_file(new_copy / "Contents" / "MacOS" / LAUNCHER_EXECUTABLE)) {
    remove_tree(new_copy);
    return fail("Couldn't copy the new app.");
  }
  // An app this Mac cannot run (a newer macOS, another processor) never takes the place of one
  // that runs: the old app goes on as it was.
  const HostFacts host = this_host();
  if (auto runs = check_app_runs_here(new_copy, host); !runs) {
    remove_tree(new_copy);
    std::string lacking;
    if (const auto& lacks = runs.error().lacks) {
      lacking = lack_words(*lacks, host);
      // Later starts neither offer it in place nor fetch it again while this Mac stays as it is.
      // A record that cannot be written costs only that.
      (void)remember_refused_update(data_dir, RefusedUpdate{update.version, *lacks, host});
    }
    return std::unexpected(SelfUpdateFailure{runs.error().text, true, std::move(lacking)});
  }

  // ditto leaves its copy in the system's cache. Every file and folder of it, and its name in
  // the app's folder, reach the disk before it takes the app's place: otherwise the swap and
  // the deletion below can reach the disk first, and a power cut leaves an app of empty files.
  if (auto flushed = flush_tree(new_copy); !flushed) {
    remove_tree(new_copy);
    return fail(flushed.error());
  }
  if (auto flushed = flush_folder(*folder); !flushed) {
    remove_tree(new_copy);
    return fail(flushed.error());
  }

  // 12-14: the swap. Where the file system can, the two apps trade places in one step, so
  // whenever the process might end, a whole app sits at the app's path; elsewhere by renames
  // through `.{name}.old`, which the next start or update puts back if they are cut short. The
  // swap reaches the disk with the folder before the old app, now under the new copy's name,
  // goes: if that flush fails the old app stays, for the next update to clear.
  remove_tree(old_copy);
  if (auto swapped = exchange_paths(new_copy, *app, old_copy); !swapped) return fail(swapped.error());
  if (flush_folder(*folder)) remove_tree(new_copy);
  return *app;
}

}  // namespace

SelfUpdateSetup default_self_update_setup() {
  SelfUpdateSetup setup;
  setup.client = make_update_client();
  setup.find_app = [] { return find_app_bundle(); };
  return setup;
}

void run_self_update(fs::path data_dir, LauncherUpdate update, std::shared_ptr<DownloadProgress> progress,
                     OneShotSender<SelfUpdateResult> sender, SelfUpdateSetup setup, StopSignal stop) {
  SelfUpdateResult result;
  try {
    result = replace_app(data_dir, update, progress.get(), setup, stop);
  } catch (const std::exception& e) {
    // Out of memory for the image, or a library that throws: still one answer for the UI.
    result = fail(e.what());
  }
  sender.send(std::move(result));
}

void run_self_update(fs::path data_dir, LauncherUpdate update, std::shared_ptr<DownloadProgress> progress,
                     OneShotSender<SelfUpdateResult> sender) {
  run_self_update(std::move(data_dir), std::move(update), std::move(progress), std::move(sender),
                  default_self_update_setup());
}

std::expected<SelfUpdateStart, std::string> start_self_update(fs::path data_dir, LauncherUpdate update,
                                                              SelfUpdateSetup setup) {
  auto progress = std::make_shared<DownloadProgress>(0);
  auto [sender, receiver] = make_channel<SelfUpdateResult>();
  // The worker's stop signal is the window closing (or the worker going away).
  auto worker = WorkerThread::start(WorkerThread::End::Joined,
                                    [data_dir = std::move(data_dir), update = std::move(update), progress,
                                     sender = std::move(sender), setup = std::move(setup)](StopSignal stop) mutable {
                                      run_self_update(std::move(data_dir), std::move(update), std::move(progress),
                                                      std::move(sender), std::move(setup), std::move(stop));
                                    });
  if (!worker) return std::unexpected(fmt::format("The update didn't work: {}", worker.error()));
  return SelfUpdateStart{SelfUpdateRun{std::move(progress), std::move(receiver)}, std::move(*worker)};
}

std::expected<void, std::string> receive_self_update(SelfUpdateResult result, bool closing) {
  // The player closed the window while it ran: whatever the outcome, the launcher now ends as
  // asked, without starting the new one; the app on disk is whole either way.
  if (closing) return {};
  if (!result) return std::unexpected(fmt::format("The update didn't work: {}", result.error().text));
  return relaunch(*result);
}

bool window_may_close(bool self_update_running, WorkerThread& self_update_worker) {
  if (!self_update_running) return true;
  self_update_worker.request_stop();
  return false;
}

std::expected<void, std::string> relaunch(const fs::path& app) {
  if (auto started = start_relaunched_app(app); !started) {
    return std::unexpected(fmt::format("The update didn't work: {}", started.error()));
  }
  return {};
}

std::uint64_t self_update_percent(std::uint64_t received, std::uint64_t size) {
  // 128 bits: the product cannot overflow whatever the counter holds.
  unsigned __int128 scaled = static_cast<unsigned __int128>(received) * 100;
  return static_cast<std::uint64_t>(scaled / (size == 0 ? 1 : size));
}

std::string self_update_running_text(const LauncherUpdate& update, std::uint64_t received) {
  return fmt::format("Updating the launcher to {}... {}%", update.version,
                     self_update_percent(received, update.entry.size));
}

std::string launcher_ready_text(const LauncherUpdate& update) {
  return fmt::format("New launcher {} is ready.", update.version);
}

std::string launcher_refused_text(const LauncherUpdate& update, std::string_view lacking) {
  return fmt::format("New launcher {} {}.", update.version, lacking);
}

std::string launcher_download_page() { return fmt::format("https://{}/join.php#launcher", site_host()); }

}  // namespace qor
