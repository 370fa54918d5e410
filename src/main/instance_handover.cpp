#include "main/instance_handover.hpp"

#include <cerrno>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>

#include <system_error>

namespace qor {

namespace {

using namespace std::chrono_literals;

// How long a later start waits for its connection to be taken.
constexpr auto CONNECT_WAIT = 1s;
// How often a later start that waits for an answer looks whether the holder has ended.
constexpr int HOLDER_CHECK_MS = 100;

}  // namespace

std::string request_text(const std::optional<std::filesystem::path>& path_argument) {
  std::string text(REQUEST_HEADER);
  if (path_argument) {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(*path_argument, ec);
    text += (ec ? *path_argument : absolute).native();
  }
  return text;
}

std::optional<LauncherInstance::Request> parse_request(std::string bytes) {
  if (!bytes.starts_with(REQUEST_HEADER)) return std::nullopt;
  bytes.erase(0, REQUEST_HEADER.size());
  // No path holds a NUL: the request is not what a launcher sends.
  if (bytes.find('\0') != std::string::npos) return std::nullopt;
  LauncherInstance::Request request;
  if (!bytes.empty()) request.path = std::filesystem::path(bytes);
  return request;
}

Reply hand_over(const SocketPlace& place, std::string_view request, int lock_fd) {
  OwnedFd fd = new_local_socket();
  if (!fd.valid()) return Reply::Unreached;
  if (!connect_within(fd.get(), place, CONNECT_WAIT)) return Reply::Unreached;
  if (!send_by(fd.get(), request, SocketClock::now() + REQUEST_DEADLINE)) return Reply::NotTaken;
  ::shutdown(fd.get(), SHUT_WR);
  for (;;) {
    pollfd watched{fd.get(), POLLIN, 0};
    int ready = ::poll(&watched, 1, HOLDER_CHECK_MS);
    if (ready == 0) {
      if (::flock(lock_fd, LOCK_EX | LOCK_NB) == 0) return Reply::HolderEnded;
      continue;
    }
    if (ready < 0 && errno == EINTR) continue;
    char byte = 0;
    ssize_t n = ready < 0 ? -1 : ::recv(fd.get(), &byte, 1, 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
    if (n == 1 && byte == TAKEN) return Reply::Taken;
    if (n == 1 && byte == ENDING) return Reply::Ending;
    return Reply::NotTaken;
  }
}

}  // namespace qor
