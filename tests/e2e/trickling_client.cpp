/*
 * Keeps a Unix-domain stream connection occupied from a background thread. The thread connects,
 * sends a fixed text one byte at a time, starting over after its last byte, and connects again
 * when a send fails. The destructor raises the atomic stop_ flag, which the waits between bytes
 * poll, and then joins the thread.
 */
#include "e2e/trickling_client.hpp"

#include <chrono>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace qor::test {

namespace {

using namespace std::chrono_literals;

int connect_to(const std::filesystem::path& socket) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = socket.string();
  if (fd < 0 || path.size() >= sizeof address.sun_path) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  // copy adds no terminator; the zeroed struct supplies it, which is why a path that would fill
  // sun_path completely is refused above.
  path.copy(address.sun_path, path.size());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

TricklingClient::TricklingClient(const std::filesystem::path& socket) {
  thread_ = std::thread([this, socket] {
    const std::string bytes = "QOR1\n/a/path/that/never/ends";
    while (!stop_) {
      int fd = connect_to(socket);
      if (fd < 0) {
        std::this_thread::sleep_for(100ms);
        continue;
      }
      for (std::size_t i = 0; !stop_; i = (i + 1) % bytes.size()) {
        // MSG_NOSIGNAL turns a closed peer into a failed send; without it SIGPIPE could end the
        // whole test process.
        if (::send(fd, &bytes[i], 1, MSG_NOSIGNAL) != 1) break;  // dropped: connect again
        ++sent_;
        // 1.5 s between bytes, watching for the end of the test meanwhile.
        for (int slept = 0; slept < 1500 && !stop_; slept += 50) std::this_thread::sleep_for(50ms);
      }
      ::close(fd);
    }
  });
}

TricklingClient::~TricklingClient() {
  stop_ = true;
  thread_.join();
}

}  // namespace qor::test
