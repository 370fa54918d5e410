// The claim on the data folder: the lock that holds it, and where the holder listens.
#include "main/instance_lock.hpp"

#include "main/instance_handover.hpp"

#include "core/data_layout.hpp"
#include "platform/flush.hpp"
#include "platform/local_socket.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <string>
#include <system_error>

namespace qor {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// How often a later start that waits for the folder tries again.
constexpr auto RETRY_WAIT = 50ms;
// After this long without reaching the holder at all, a later start says that it waits.
constexpr auto UNREACHED_NOTICE = 10s;

// The holder's socket: the path its lock file names when it had to listen elsewhere, otherwise
// the socket's name in the data folder.
SocketPlace holder_place(int lock_fd, const fs::path& data_dir) {
  char buffer[PATH_MAX];
  ssize_t n = ::pread(lock_fd, buffer, sizeof buffer, 0);
  if (n > 0) {
    fs::path recorded(std::string(buffer, static_cast<std::size_t>(n)));
    if (recorded.is_absolute() && recorded.native().find('\0') == std::string::npos && recorded.has_filename()) {
      return {recorded.parent_path(), recorded.filename().native()};
    }
  }
  return {data_dir, std::string(data_name(DataEntry::InstanceSocket))};
}

// Where the holder listens: its data folder, or, where that takes no socket, a private folder
// of the user's whose socket's path the lock file then names for the later starts. Nothing when
// neither takes one.
std::optional<SocketPlace> listen_for_later_starts(int listen_fd, int lock_fd, const fs::path& data_dir) {
  SocketPlace place{data_dir, std::string(data_name(DataEntry::InstanceSocket))};
  if (listen_at(listen_fd, place)) return place;
  auto folder = private_socket_folder("qor-varnholt");
  if (!folder) return std::nullopt;
  place = {*folder, std::to_string(::getpid()) + ".sock"};
  const std::string recorded = (*folder / place.name).native();
  if (listen_at(listen_fd, place) &&
      ::pwrite(lock_fd, recorded.data(), recorded.size(), 0) == static_cast<ssize_t>(recorded.size())) {
    return place;
  }
  remove_socket_name(place);
  (void)!::ftruncate(lock_fd, 0);
  return std::nullopt;
}

}  // namespace

LauncherInstance::~LauncherInstance() {
  if (listener_.joinable()) {
    (void)!::write(stop_write_.get(), "x", 1);
    listener_.join();
  }
  // Requests the window never got to: their senders take the folder once this launcher is gone.
  for (auto& pending : pending_) send_byte(pending.fd.get(), ENDING);
  pending_.clear();
  if (listen_fd_.valid()) ::unlink(socket_path_.c_str());
  // The descriptors close as the members go, the lock last.
}

InstanceClaim claim_data_folder(const fs::path& data_dir, const std::optional<fs::path>& path_argument) {
  InstanceClaim claim;
  // Made here so the lock can live in it, and flushed into its parent so a power cut cannot take
  // the folder away from under what start-up writes into it; start-up reports a folder that
  // cannot be made.
  if (!data_dir.empty()) (void)make_folders_on_disk(data_dir);
  const fs::path lock_path = data_path(data_dir, DataEntry::InstanceLock);
  OwnedFd lock_fd(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!lock_fd.valid()) return claim;

  const std::string request = request_text(path_argument);
  const auto since = SocketClock::now();
  bool holder_ending = false;
  bool reached = false;
  bool noticed = false;
  for (;;) {
    if (::flock(lock_fd.get(), LOCK_EX | LOCK_NB) == 0) break;
    // A file system without locks: nothing to tell launchers apart by.
    if (errno != EWOULDBLOCK && errno != EINTR) return claim;
    // Once the holder has said it is ending, only its end is waited for.
    if (!holder_ending) {
      Reply reply = hand_over(holder_place(lock_fd.get(), data_dir), request, lock_fd.get());
      if (reply == Reply::Taken) {
        claim.outcome = InstanceClaim::Outcome::Another;
        return claim;
      }
      if (reply == Reply::HolderEnded) continue;
      holder_ending = reply == Reply::Ending;
      reached = reached || reply != Reply::Unreached;
    }
    if (!reached && !noticed && SocketClock::now() - since >= UNREACHED_NOTICE) {
      std::fprintf(stderr, "Another launcher holds %s and does not answer; this one opens once it has ended.\n",
                   data_dir.c_str());
      noticed = true;
    }
    std::this_thread::sleep_for(RETRY_WAIT);
  }

  claim.outcome = InstanceClaim::Outcome::Ours;
  claim.instance.reset(new LauncherInstance());
  LauncherInstance& instance = *claim.instance;
  // A socket's path recorded by a launcher that was killed is not this one's.
  (void)!::ftruncate(lock_fd.get(), 0);
  instance.lock_fd_ = std::move(lock_fd);

  // Without any socket the folder is still held; later starts then wait for it to come free.
  auto stop = new_wake_pipe();
  if (!stop) return claim;
  instance.stop_read_ = std::move(stop->read_end);
  instance.stop_write_ = std::move(stop->write_end);
  OwnedFd listen_fd = new_local_socket();
  if (!listen_fd.valid()) return claim;
  auto place = listen_for_later_starts(listen_fd.get(), instance.lock_fd_.get(), data_dir);
  if (!place) return claim;
  instance.socket_path_ = place->folder / place->name;
  instance.listen_fd_ = std::move(listen_fd);
  try {
    instance.listener_ = std::thread([&instance] { instance.listen(); });
  } catch (const std::system_error&) {
    // No thread to spare: the folder stays held, without a listener.
  }
  return claim;
}

}  // namespace qor
