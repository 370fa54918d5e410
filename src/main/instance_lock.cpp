#include "main/instance_lock.hpp"

#include "core/data_layout.hpp"
#include "platform/flush.hpp"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>

namespace qor {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The request's form: this line, then the path's bytes (nothing: only come to the front).
constexpr std::string_view REQUEST_HEADER = "QOR1\n";
constexpr std::size_t REQUEST_LIMIT = 64 * 1024;
// The one-byte answers: the request was taken (the window came to the front with the path), or
// this launcher is ending and the sender should wait for the folder instead.
constexpr char TAKEN = '1';
constexpr char ENDING = '0';
// A request arrives whole within this time from its connection, or the connection is dropped:
// a real later start sends it at once.
constexpr auto REQUEST_DEADLINE = 2s;
// Connections read at the same time; more wait in the queue until one is done or dropped.
constexpr std::size_t CLIENT_LIMIT = 16;
// How long a later start waits for its connection to be taken.
constexpr auto CONNECT_WAIT = 1s;
// How often a later start that waits for an answer looks whether the holder has ended.
constexpr int HOLDER_CHECK_MS = 100;
// How often a later start that waits for the folder tries again.
constexpr auto RETRY_WAIT = 50ms;
// After this long without reaching the holder at all, a later start says that it waits.
constexpr auto UNREACHED_NOTICE = 10s;

#ifdef MSG_NOSIGNAL
constexpr int SEND_FLAGS = MSG_NOSIGNAL;
#else
constexpr int SEND_FLAGS = 0;  // SO_NOSIGPIPE on each socket instead
#endif

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

void set_cloexec(int fd) { ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC); }
void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// What every socket here needs: no SIGPIPE when the other side has gone, no waiting (every wait
// is a poll with a limit), and not inherited by the programs the launcher starts.
void prepare_socket(int fd) {
  set_cloexec(fd);
  set_nonblocking(fd);
#ifdef SO_NOSIGPIPE
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof one);
#endif
}

int new_socket() {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd >= 0) prepare_socket(fd);
  return fd;
}

int poll_ms(Clock::duration wait) {
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
  return static_cast<int>(std::clamp<decltype(ms)>(ms, 0, INT_MAX));
}

// Waits until `fd` is ready for `events`, up to `deadline`.
bool ready_by(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd watched{fd, events, 0};
    int ready = ::poll(&watched, 1, poll_ms(deadline - Clock::now()));
    if (ready < 0 && errno == EINTR) continue;
    return ready == 1 && (watched.revents & (events | POLLHUP | POLLERR)) != 0;
  }
}

bool send_by(int fd, std::string_view bytes, Clock::time_point deadline) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), SEND_FLAGS);
    if (n >= 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!ready_by(fd, POLLOUT, deadline)) return false;
    } else if (errno != EINTR) {
      return false;
    }
  }
  return true;
}

// One byte on a connection whose other end is waiting for it; never waits itself.
void answer(int fd, char byte) { (void)!::send(fd, &byte, 1, SEND_FLAGS); }

// Where the holder listens: a socket's bare name in a folder, reached with that folder as the
// working folder, so the address fits whatever the length of the folder's path.
struct SocketPlace {
  fs::path folder;
  std::string name;
};

sockaddr_un socket_address(const std::string& name) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, name.data(), std::min(name.size(), sizeof address.sun_path - 1));
  return address;
}

// Runs `step` with `folder` as the working folder (as it is, when empty), then goes back.
// Only while the process has a single thread: the working folder is the whole process's.
template <class Step>
bool in_folder(const fs::path& folder, Step step) {
  if (folder.empty()) return step();
  int here = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (here < 0) return false;
  bool done = ::chdir(folder.c_str()) == 0 && step();
  if (::fchdir(here) != 0) done = false;
  ::close(here);
  return done;
}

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

// A folder only this user can enter, for the socket when the data folder takes none: the
// system's folder for this user's runtime files, or one of this user's own in the temporary
// folder. Nothing is made anywhere that another user owns or can write into.
std::optional<fs::path> private_folder() {
  fs::path base;
#ifdef __APPLE__
  char darwin_temp[PATH_MAX];
  if (std::size_t n = ::confstr(_CS_DARWIN_USER_TEMP_DIR, darwin_temp, sizeof darwin_temp);
      n > 0 && n <= sizeof darwin_temp) {
    base = darwin_temp;
  }
#else
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') base = runtime;
#endif
  if (const char* temporary = std::getenv("TMPDIR"); base.empty() && temporary && temporary[0] == '/') base = temporary;
  if (base.empty()) base = "/tmp";
  fs::path folder = base / ("qor-varnholt-" + std::to_string(::getuid()));
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  struct stat info{};
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
      (info.st_mode & 077) != 0) {
    return std::nullopt;
  }
  return folder;
}

// Binds and listens at `place`, replacing a socket a launcher that was killed left there.
bool listen_at(int fd, const SocketPlace& place) {
  sockaddr_un address = socket_address(place.name);
  return in_folder(place.folder, [&] {
    ::unlink(address.sun_path);
    return ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd, 8) == 0;
  });
}

enum class Reply {
  Taken,        // the holder took the request
  Ending,       // the holder is ending: wait for the folder
  NotTaken,     // reached, but the connection ended without an answer
  Unreached,    // no connection could be made (nobody listens, the queue is full, too slow)
  HolderEnded,  // the folder came free while the answer was awaited: it is this launcher's now
};

bool connect_within(int fd, const SocketPlace& place) {
  sockaddr_un address = socket_address(place.name);
  int result = -1;
  int error = 0;
  in_folder(place.folder, [&] {
    result = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    error = errno;
    return true;
  });
  if (result == 0) return true;
  // A full queue is EAGAIN here, not a wait: it counts as not reached, and is tried again.
  if (error != EINPROGRESS) return false;
  if (!ready_by(fd, POLLOUT, Clock::now() + CONNECT_WAIT)) return false;
  int status = 0;
  socklen_t size = sizeof status;
  return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &status, &size) == 0 && status == 0;
}

// Hands the request to the holder and waits for its answer, for as long as the holder keeps the
// connection and the folder: a busy holder answers once its work is done.
Reply hand_over(const SocketPlace& place, std::string_view request, int lock_fd) {
  int fd = new_socket();
  if (fd < 0) return Reply::Unreached;
  if (!connect_within(fd, place)) {
    ::close(fd);
    return Reply::Unreached;
  }
  if (!send_by(fd, request, Clock::now() + REQUEST_DEADLINE)) {
    ::close(fd);
    return Reply::NotTaken;
  }
  ::shutdown(fd, SHUT_WR);
  Reply reply = Reply::NotTaken;
  for (;;) {
    pollfd watched{fd, POLLIN, 0};
    int ready = ::poll(&watched, 1, HOLDER_CHECK_MS);
    if (ready == 0) {
      if (::flock(lock_fd, LOCK_EX | LOCK_NB) == 0) {
        reply = Reply::HolderEnded;
        break;
      }
      continue;
    }
    if (ready < 0 && errno == EINTR) continue;
    char byte = 0;
    ssize_t n = ready < 0 ? -1 : ::recv(fd, &byte, 1, 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
    if (n == 1 && byte == TAKEN) reply = Reply::Taken;
    if (n == 1 && byte == ENDING) reply = Reply::Ending;
    break;
  }
  ::close(fd);
  return reply;
}

std::optional<LauncherInstance::Request> parse_request(std::string bytes) {
  if (!bytes.starts_with(REQUEST_HEADER)) return std::nullopt;
  bytes.erase(0, REQUEST_HEADER.size());
  // No path holds a NUL: the request is not what a launcher sends.
  if (bytes.find('\0') != std::string::npos) return std::nullopt;
  LauncherInstance::Request request;
  if (!bytes.empty()) request.path = fs::path(bytes);
  return request;
}

std::string request_text(const std::optional<fs::path>& path_argument) {
  std::string text(REQUEST_HEADER);
  if (path_argument) {
    // The first launcher may run in another working folder.
    std::error_code ec;
    fs::path absolute = fs::absolute(*path_argument, ec);
    text += (ec ? *path_argument : absolute).native();
  }
  return text;
}

// A connection the listener is reading a request from.
struct Client {
  int fd;
  Clock::time_point deadline;
  std::string bytes;
};

enum class Progress { More, Whole, Dropped };

// Reads what has come without waiting: the whole request once its sender has shut its side.
Progress read_some(Client& client) {
  char buffer[4096];
  for (;;) {
    ssize_t n = ::recv(client.fd, buffer, sizeof buffer, 0);
    if (n == 0) return Progress::Whole;
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno == EAGAIN || errno == EWOULDBLOCK ? Progress::More : Progress::Dropped;
    }
    client.bytes.append(buffer, static_cast<std::size_t>(n));
    if (client.bytes.size() > REQUEST_LIMIT) return Progress::Dropped;
  }
}

int accept_client(int listen_fd) {
#ifdef __linux__
  return ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
#else
  int fd = ::accept(listen_fd, nullptr, nullptr);
  if (fd >= 0) prepare_socket(fd);
  return fd;
#endif
}

}  // namespace

// Reads every connection at once, each within its own deadline from its acceptance, so a slow
// client delays nobody else; and every wait also watches the stop pipe, so the thread ends at
// once when the launcher does, whatever the clients are doing.
void LauncherInstance::listen() {
  std::vector<Client> clients;
  std::vector<pollfd> watched;
  for (;;) {
    watched.assign({{stop_pipe_[0], POLLIN, 0}, {clients.size() < CLIENT_LIMIT ? listen_fd_ : -1, POLLIN, 0}});
    auto next_deadline = Clock::time_point::max();
    for (const Client& client : clients) {
      watched.push_back({client.fd, POLLIN, 0});
      next_deadline = std::min(next_deadline, client.deadline);
    }
    const int timeout = clients.empty() ? -1 : poll_ms(next_deadline - Clock::now());
    if (::poll(watched.data(), watched.size(), timeout) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (watched[0].revents != 0) break;

    const auto now = Clock::now();
    std::vector<Client> unfinished;
    for (std::size_t i = 0; i < clients.size(); ++i) {
      Client& client = clients[i];
      Progress progress = watched[i + 2].revents != 0 ? read_some(client) : Progress::More;
      if (progress == Progress::More && now >= client.deadline) progress = Progress::Dropped;
      if (progress == Progress::More) {
        unfinished.push_back(std::move(client));
        continue;
      }
      auto request = progress == Progress::Whole ? parse_request(std::move(client.bytes)) : std::nullopt;
      if (request) {
        take(client.fd, std::move(*request));
      } else {
        ::close(client.fd);
      }
    }
    clients.swap(unfinished);

    if (watched[1].revents & (POLLERR | POLLNVAL)) break;
    if (!(watched[1].revents & POLLIN)) continue;
    while (clients.size() < CLIENT_LIMIT) {
      int fd = accept_client(listen_fd_);
      if (fd >= 0) {
        clients.push_back({fd, now + REQUEST_DEADLINE, {}});
        continue;
      }
      if (errno == EINTR || errno == ECONNABORTED) continue;
      // Out of descriptors: the caller waits in the queue; pause a little (watching the stop
      // pipe) rather than spin on a socket that stays readable.
      if (errno == EMFILE || errno == ENFILE) {
        pollfd stop{stop_pipe_[0], POLLIN, 0};
        ::poll(&stop, 1, 100);
      }
      break;
    }
  }
  for (Client& client : clients) ::close(client.fd);
}

void LauncherInstance::take(int fd, Request request) {
  std::lock_guard lock(mutex_);
  if (closing_) {
    answer(fd, ENDING);
    ::close(fd);
    return;
  }
  pending_.push_back({fd, std::move(request)});
  if (wake_) wake_();
}

LauncherInstance::~LauncherInstance() {
  if (listener_.joinable()) {
    (void)!::write(stop_pipe_[1], "x", 1);
    listener_.join();
  }
  // Requests the window never got to: their senders take the folder once this launcher is gone.
  for (auto& pending : pending_) {
    answer(pending.fd, ENDING);
    close_fd(pending.fd);
  }
  if (listen_fd_ >= 0) ::unlink(socket_path_.c_str());
  close_fd(listen_fd_);
  close_fd(stop_pipe_[0]);
  close_fd(stop_pipe_[1]);
  // Last: until the lock goes, no other launcher can take the folder and bind the socket.
  close_fd(lock_fd_);
}

void LauncherInstance::set_waker(std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  wake_ = std::move(wake);
}

void LauncherInstance::serve(bool open, const std::function<void(const Request&)>& handle) {
  std::vector<Pending> taken;
  {
    std::lock_guard lock(mutex_);
    closing_ = !open;
    taken.swap(pending_);
  }
  for (auto& pending : taken) {
    if (open) handle(pending.request);
    answer(pending.fd, open ? TAKEN : ENDING);
    close_fd(pending.fd);
  }
}

InstanceClaim claim_data_folder(const fs::path& data_dir, const std::optional<fs::path>& path_argument) {
  InstanceClaim claim;
  // Made here so the lock can live in it, and flushed into its parent so a power cut cannot take
  // the folder away from under what start-up writes into it; start-up reports a folder that
  // cannot be made.
  if (!data_dir.empty()) (void)make_folders_on_disk(data_dir);
  const fs::path lock_path = data_path(data_dir, DataEntry::InstanceLock);
  int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (lock_fd < 0) return claim;

  const std::string request = request_text(path_argument);
  const auto since = Clock::now();
  bool holder_ending = false;
  bool reached = false;
  bool noticed = false;
  for (;;) {
    if (::flock(lock_fd, LOCK_EX | LOCK_NB) == 0) break;
    if (errno != EWOULDBLOCK && errno != EINTR) {
      // A file system without locks: nothing to tell launchers apart by.
      ::close(lock_fd);
      return claim;
    }
    // Once the holder has said it is ending, only its end is waited for.
    if (!holder_ending) {
      Reply reply = hand_over(holder_place(lock_fd, data_dir), request, lock_fd);
      if (reply == Reply::Taken) {
        ::close(lock_fd);
        claim.outcome = InstanceClaim::Outcome::Another;
        return claim;
      }
      if (reply == Reply::HolderEnded) continue;
      holder_ending = reply == Reply::Ending;
      reached = reached || reply != Reply::Unreached;
    }
    if (!reached && !noticed && Clock::now() - since >= UNREACHED_NOTICE) {
      std::fprintf(stderr, "Another launcher holds %s and does not answer; this one opens once it has ended.\n",
                   data_dir.c_str());
      noticed = true;
    }
    std::this_thread::sleep_for(RETRY_WAIT);
  }

  claim.outcome = InstanceClaim::Outcome::Ours;
  claim.instance.reset(new LauncherInstance());
  LauncherInstance& instance = *claim.instance;
  instance.lock_fd_ = lock_fd;
  // A socket's path recorded by a launcher that was killed is not this one's.
  (void)!::ftruncate(lock_fd, 0);

  // Without any socket the folder is still held; later starts then wait for it to come free.
  if (::pipe(instance.stop_pipe_) != 0) return claim;
  set_cloexec(instance.stop_pipe_[0]);
  set_cloexec(instance.stop_pipe_[1]);
  int listen_fd = new_socket();
  if (listen_fd < 0) return claim;
  SocketPlace place{data_dir, std::string(data_name(DataEntry::InstanceSocket))};
  bool listening = listen_at(listen_fd, place);
  if (!listening) {
    // Elsewhere, then, and the lock file says where for the later starts.
    if (auto folder = private_folder()) {
      place = {*folder, std::to_string(::getpid()) + ".sock"};
      const std::string recorded = (*folder / place.name).native();
      listening = listen_at(listen_fd, place) &&
                  ::pwrite(lock_fd, recorded.data(), recorded.size(), 0) == static_cast<ssize_t>(recorded.size());
      if (!listening) {
        in_folder(place.folder, [&] { return ::unlink(place.name.c_str()) == 0; });
        (void)!::ftruncate(lock_fd, 0);
      }
    }
  }
  if (!listening) {
    ::close(listen_fd);
    return claim;
  }
  instance.socket_path_ = place.folder / place.name;
  instance.listen_fd_ = listen_fd;
  try {
    instance.listener_ = std::thread([&instance] { instance.listen(); });
  } catch (const std::system_error&) {
    // No thread to spare: the folder stays held, without a listener.
  }
  return claim;
}

}  // namespace qor
