#include "main/instance_lock.hpp"

#include "core/data_folder.hpp"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <string_view>
#include <system_error>

namespace qor {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The request's form: this line, then the path's bytes (nothing: only come to the front).
constexpr std::string_view REQUEST_HEADER = "QOR1\n";
constexpr std::size_t REQUEST_LIMIT = 64 * 1024;
constexpr char ANSWER = '1';
// How long a later start waits for the first launcher to answer. A first launcher busy with
// long work on its window (adding a copy) answers later; it has the request all the same.
constexpr int ANSWER_WAIT_MS = 3000;
// How long the first launcher waits for a request's bytes once connected.
constexpr int REQUEST_WAIT_S = 2;

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

void set_cloexec(int fd) { ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC); }

// A local stream socket that never raises SIGPIPE when the other side has gone.
int new_socket() {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  set_cloexec(fd);
#ifdef SO_NOSIGPIPE
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof one);
#endif
  return fd;
}

bool send_all(int fd, std::string_view bytes) {
#ifdef MSG_NOSIGNAL
  constexpr int FLAGS = MSG_NOSIGNAL;
#else
  constexpr int FLAGS = 0;
#endif
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), FLAGS);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The socket's address: its bare name, reached with the data folder as the working folder, so
// the address fits whatever the length of the folder's path.
sockaddr_un socket_address() {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, INSTANCE_SOCKET_NAME.data(), INSTANCE_SOCKET_NAME.size());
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

enum class HandOver {
  Answered,  // the first launcher took the request
  NoAnswer,  // it has the request but did not answer in time (busy): it will act on it
  Refused,   // nobody took it: the holder is ending, or not listening
};

HandOver hand_over(const fs::path& data_dir, std::string_view request) {
  int fd = new_socket();
  if (fd < 0) return HandOver::Refused;
  sockaddr_un address = socket_address();
  bool connected = in_folder(data_dir, [&] {
    return ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  });
  if (!connected || !send_all(fd, request)) {
    ::close(fd);
    return HandOver::Refused;
  }
  ::shutdown(fd, SHUT_WR);
  pollfd answer{fd, POLLIN, 0};
  int ready;
  do ready = ::poll(&answer, 1, ANSWER_WAIT_MS);
  while (ready < 0 && errno == EINTR);
  if (ready == 0) {
    ::close(fd);
    return HandOver::NoAnswer;
  }
  char byte = 0;
  ssize_t n = ::recv(fd, &byte, 1, 0);
  ::close(fd);
  return n == 1 && byte == ANSWER ? HandOver::Answered : HandOver::Refused;
}

// Reads one request to its end (the sender shuts its side), bounded in size and time.
std::optional<LauncherInstance::Request> read_request(int fd) {
  timeval wait{REQUEST_WAIT_S, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  std::string bytes;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    if (bytes.size() > REQUEST_LIMIT) return std::nullopt;
  }
  if (!bytes.starts_with(REQUEST_HEADER)) return std::nullopt;
  bytes.erase(0, REQUEST_HEADER.size());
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

}  // namespace

void LauncherInstance::listen() {
  pollfd watched[2] = {{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
  for (;;) {
    if (::poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (watched[1].revents != 0) return;
    if (watched[0].revents & (POLLERR | POLLNVAL)) return;
    if (!(watched[0].revents & POLLIN)) continue;
    int fd = ::accept(listen_fd_, nullptr, nullptr);
    if (fd < 0) {
      // Out of descriptors: the caller gets no answer and waits; do not spin meanwhile.
      if (errno == EMFILE || errno == ENFILE) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    set_cloexec(fd);
    // The listening socket does not wait; the one taken from it does, for a bounded time.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
#ifdef SO_NOSIGPIPE
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof one);
#endif
    auto request = read_request(fd);
    if (!request) {
      ::close(fd);
      continue;
    }
    std::lock_guard lock(mutex_);
    pending_.push_back({fd, std::move(*request)});
    if (wake_) wake_();
  }
}

LauncherInstance::~LauncherInstance() {
  if (listener_.joinable()) {
    (void)!::write(stop_pipe_[1], "x", 1);
    listener_.join();
  }
  for (auto& pending : pending_) close_fd(pending.fd);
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
    taken.swap(pending_);
  }
  for (auto& pending : taken) {
    if (open) {
      handle(pending.request);
      send_all(pending.fd, std::string_view(&ANSWER, 1));
    }
    close_fd(pending.fd);
  }
}

InstanceClaim claim_data_folder(const fs::path& data_dir, const std::optional<fs::path>& path_argument,
                                std::chrono::milliseconds patience) {
  InstanceClaim claim;
  std::error_code ec;
  // Made here so the lock can live in it; start-up reports a folder that cannot be made.
  if (!data_dir.empty()) fs::create_directories(data_dir, ec);
  const fs::path lock_path = data_dir / INSTANCE_LOCK_NAME;
  int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (lock_fd < 0) return claim;

  const std::string request = request_text(path_argument);
  const auto deadline = Clock::now() + patience;
  for (;;) {
    if (::flock(lock_fd, LOCK_EX | LOCK_NB) == 0) break;
    if (errno != EWOULDBLOCK && errno != EINTR) {
      // A file system without locks: nothing to tell launchers apart by.
      ::close(lock_fd);
      return claim;
    }
    if (hand_over(data_dir, request) != HandOver::Refused || Clock::now() >= deadline) {
      ::close(lock_fd);
      claim.outcome = InstanceClaim::Outcome::Another;
      return claim;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  claim.outcome = InstanceClaim::Outcome::Ours;
  claim.instance.reset(new LauncherInstance());
  LauncherInstance& instance = *claim.instance;
  instance.lock_fd_ = lock_fd;
  instance.socket_path_ = data_dir / INSTANCE_SOCKET_NAME;

  // Without the socket the folder is still held; later starts then only wait and end.
  int listen_fd = new_socket();
  if (listen_fd < 0) return claim;
  sockaddr_un address = socket_address();
  bool listening = in_folder(data_dir, [&] {
    ::unlink(address.sun_path);  // left by a launcher that ended without cleaning up
    return ::bind(listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
           ::listen(listen_fd, 8) == 0;
  });
  if (!listening || ::pipe(instance.stop_pipe_) != 0) {
    ::close(listen_fd);
    return claim;
  }
  set_cloexec(instance.stop_pipe_[0]);
  set_cloexec(instance.stop_pipe_[1]);
  ::fcntl(listen_fd, F_SETFL, ::fcntl(listen_fd, F_GETFL) | O_NONBLOCK);
  instance.listen_fd_ = listen_fd;
  try {
    instance.listener_ = std::thread([&instance] { instance.listen(); });
  } catch (const std::system_error&) {
    // No thread to spare: the folder stays held, without a listener.
  }
  return claim;
}

}  // namespace qor
