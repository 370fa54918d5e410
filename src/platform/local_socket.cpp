/*
 * Sets up Unix stream sockets and moves bytes over them without unbounded waits. A listening
 * process hands a socket from new_local_socket to listen_at and takes peers with
 * accept_connection, while a connecting one goes through connect_within. Bytes then move with
 * send_by and read_available, which retry after EINTR and answer a socket that would block with a
 * poll up to the deadline or a return. No state is kept between calls: a function that takes a
 * plain descriptor leaves closing it to the caller.
 */
#include "platform/local_socket.hpp"

#include "platform/environment.hpp"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace qor {

namespace {

namespace fs = std::filesystem;

#ifdef MSG_NOSIGNAL
constexpr int SEND_FLAGS = MSG_NOSIGNAL;
#else
constexpr int SEND_FLAGS = 0;  // SO_NOSIGPIPE on each socket instead
#endif

void set_cloexec(int fd) { ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC); }
void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

void prepare_socket(int fd) {
  set_cloexec(fd);
  set_nonblocking(fd);
#ifdef SO_NOSIGPIPE
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof one);
#endif
}

// The address starts zeroed and the copy stops one byte short of sun_path, so the name ends in a
// NUL, which the unlink in listen_at needs.
sockaddr_un socket_address(const std::string& name) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, name.data(), std::min(name.size(), sizeof address.sun_path - 1));
  return address;
}

// Runs `step` with `folder` as the working folder (as it is, when empty), then goes back.
template <class Step>
bool in_folder(const fs::path& folder, Step step) {
  if (folder.empty()) return step();
  // An open descriptor, unlike a saved path, still leads back if the folder is renamed meanwhile.
  OwnedFd here(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!here.valid()) return false;
  bool done = ::chdir(folder.c_str()) == 0 && step();
  if (::fchdir(here.get()) != 0) done = false;
  return done;
}

}  // namespace

OwnedFd new_local_socket() {
  OwnedFd fd(::socket(AF_UNIX, SOCK_STREAM, 0));
  if (fd.valid()) prepare_socket(fd.get());
  return fd;
}

std::optional<WakePipe> new_wake_pipe() {
  int ends[2];
  if (::pipe(ends) != 0) return std::nullopt;
  WakePipe pipe{OwnedFd(ends[0]), OwnedFd(ends[1])};
  // Unlike the sockets, both ends stay blocking: a read with nothing in the pipe waits.
  set_cloexec(ends[0]);
  set_cloexec(ends[1]);
  return pipe;
}

int poll_timeout(SocketClock::duration wait) {
  // Rounding up turns 0.3 ms into 1, where 0 would make a poll return at once, before the
  // deadline. A deadline already past gives 0, since poll takes a negative number as no limit.
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
  return static_cast<int>(std::clamp<decltype(ms)>(ms, 0, INT_MAX));
}

bool ready_by(int fd, short events, SocketClock::time_point deadline) {
  for (;;) {
    pollfd watched{fd, events, 0};
    // The time left is worked out afresh on each pass, so interruptions by signals do not lengthen
    // the wait.
    int ready = ::poll(&watched, 1, poll_timeout(deadline - SocketClock::now()));
    if (ready < 0 && errno == EINTR) continue;
    // poll reports POLLHUP and POLLERR unasked. They count as ready, and the caller's next call on
    // the socket then shows the failure.
    return ready == 1 && (watched.revents & (events | POLLHUP | POLLERR)) != 0;
  }
}

bool listen_at(int fd, const SocketPlace& place) {
  sockaddr_un address = socket_address(place.name);
  // The old name goes first, because bind fails with EADDRINUSE on a name that exists. A failed
  // unlink is ignored, as there may be nothing to remove.
  return in_folder(place.folder, [&] {
    ::unlink(address.sun_path);
    return ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd, 8) == 0;
  });
}

bool connect_within(int fd, const SocketPlace& place, SocketClock::duration wait) {
  sockaddr_un address = socket_address(place.name);
  // These values stand when the folder cannot be entered: the step never runs, and the EINPROGRESS
  // test below returns false.
  int result = -1;
  int error = 0;
  in_folder(place.folder, [&] {
    result = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // Saved here because going back to the old folder may overwrite errno.
    error = errno;
    return true;
  });
  if (result == 0) return true;
  // A full queue is EAGAIN here, not a wait: it counts as not reached.
  if (error != EINPROGRESS) return false;
  if (!ready_by(fd, POLLOUT, SocketClock::now() + wait)) return false;
  // A socket turns writable when its connection fails as well, so SO_ERROR has to tell the
  // outcome.
  int status = 0;
  socklen_t size = sizeof status;
  return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &status, &size) == 0 && status == 0;
}

void remove_socket_name(const SocketPlace& place) {
  in_folder(place.folder, [&] { return ::unlink(place.name.c_str()) == 0; });
}

OwnedFd accept_connection(int listen_fd) {
#ifdef __linux__
  return OwnedFd(::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
#else
  OwnedFd fd(::accept(listen_fd, nullptr, nullptr));
  if (fd.valid()) prepare_socket(fd.get());
  return fd;
#endif
}

bool send_by(int fd, std::string_view bytes, SocketClock::time_point deadline) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), SEND_FLAGS);
    if (n >= 0) {
      // The socket may take only part: if 4 of 10 bytes go, the next pass sends the other 6.
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!ready_by(fd, POLLOUT, deadline)) return false;
    } else if (errno != EINTR) {
      return false;
    }
  }
  return true;
}

void send_byte(int fd, char byte) { (void)!::send(fd, &byte, 1, SEND_FLAGS); }

ReadProgress read_available(int fd, std::string& bytes, std::size_t limit) {
  char buffer[4096];
  for (;;) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n == 0) return ReadProgress::Whole;
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno == EAGAIN || errno == EWOULDBLOCK ? ReadProgress::More : ReadProgress::Dropped;
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
    // The check follows the append, so exactly `limit` bytes pass, and on Dropped `bytes` may hold
    // up to one buffer more. What it held before the call counts too.
    if (bytes.size() > limit) return ReadProgress::Dropped;
  }
}

std::optional<fs::path> private_socket_folder(std::string_view prefix) {
  fs::path base;
#ifdef __APPLE__
  char darwin_temp[PATH_MAX];
  // confstr returns the size it needs, NUL included; a larger one than the buffer means the path
  // was cut short, so it is not used.
  if (std::size_t n = ::confstr(_CS_DARWIN_USER_TEMP_DIR, darwin_temp, sizeof darwin_temp);
      n > 0 && n <= sizeof darwin_temp) {
    base = darwin_temp;
  }
#else
  if (auto runtime = environment_variable("XDG_RUNTIME_DIR"); runtime && runtime->starts_with('/')) base = *runtime;
#endif
  if (auto temporary = environment_variable("TMPDIR"); base.empty() && temporary && temporary->starts_with('/')) {
    base = *temporary;
  }
  if (base.empty()) base = "/tmp";
  fs::path folder = base / (std::string(prefix) + "-" + std::to_string(::getuid()));
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  struct stat info{};
  // An existing folder passes mkdir's EEXIST, so its owner and mode are checked here. lstat does
  // not follow a symbolic link, which therefore fails S_ISDIR, and mode 0755 fails because 0755 &
  // 077 is 055.
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
      (info.st_mode & 077) != 0) {
    return std::nullopt;
  }
  return folder;
}

}  // namespace qor
