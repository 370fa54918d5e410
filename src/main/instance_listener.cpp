// The holder's side of the hand-over: the listener's thread, which reads the later starts'
// requests, and the window's side, which takes them in and answers.
#include "main/instance_handover.hpp"
#include "main/instance_lock.hpp"

#include <cerrno>
#include <poll.h>

#include <algorithm>

namespace qor {

namespace {

// Connections read at the same time; more wait in the queue until one is done or dropped.
constexpr std::size_t CLIENT_LIMIT = 16;

// A connection the listener is reading a request from.
struct Client {
  OwnedFd fd;
  SocketClock::time_point deadline;
  std::string bytes;
};

}  // namespace

// Reads every connection at once, each within its own deadline from its acceptance, so a slow
// client delays nobody else; and every wait also watches the stop pipe, so the thread ends at
// once when the launcher does, whatever the clients are doing.
void LauncherInstance::listen() {
  std::vector<Client> clients;
  std::vector<pollfd> watched;
  for (;;) {
    watched.assign({{stop_read_.get(), POLLIN, 0}, {clients.size() < CLIENT_LIMIT ? listen_fd_.get() : -1, POLLIN, 0}});
    auto next_deadline = SocketClock::time_point::max();
    for (const Client& client : clients) {
      watched.push_back({client.fd.get(), POLLIN, 0});
      next_deadline = std::min(next_deadline, client.deadline);
    }
    const int timeout = clients.empty() ? -1 : poll_timeout(next_deadline - SocketClock::now());
    if (::poll(watched.data(), watched.size(), timeout) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (watched[0].revents != 0) break;

    const auto now = SocketClock::now();
    std::vector<Client> unfinished;
    for (std::size_t i = 0; i < clients.size(); ++i) {
      Client& client = clients[i];
      ReadProgress progress = watched[i + 2].revents != 0 ? read_available(client.fd.get(), client.bytes, REQUEST_LIMIT)
                                                          : ReadProgress::More;
      if (progress == ReadProgress::More && now >= client.deadline) progress = ReadProgress::Dropped;
      if (progress == ReadProgress::More) {
        unfinished.push_back(std::move(client));
        continue;
      }
      auto request = progress == ReadProgress::Whole ? parse_request(std::move(client.bytes)) : std::nullopt;
      // A request that is not one: its connection goes with the client.
      if (request) take(std::move(client.fd), std::move(*request));
    }
    clients.swap(unfinished);

    if (watched[1].revents & (POLLERR | POLLNVAL)) break;
    if (!(watched[1].revents & POLLIN)) continue;
    while (clients.size() < CLIENT_LIMIT) {
      OwnedFd fd = accept_connection(listen_fd_.get());
      if (fd.valid()) {
        clients.push_back({std::move(fd), now + REQUEST_DEADLINE, {}});
        continue;
      }
      if (errno == EINTR || errno == ECONNABORTED) continue;
      // Out of descriptors: the caller waits in the queue; pause a little (watching the stop
      // pipe) rather than spin on a socket that stays readable.
      if (errno == EMFILE || errno == ENFILE) {
        pollfd stop{stop_read_.get(), POLLIN, 0};
        ::poll(&stop, 1, 100);
      }
      break;
    }
  }
}

void LauncherInstance::take(OwnedFd fd, Request request) {
  std::lock_guard lock(mutex_);
  if (closing_) {
    send_byte(fd.get(), ENDING);
    return;
  }
  pending_.push_back({std::move(fd), std::move(request)});
  if (wake_) wake_();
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
    send_byte(pending.fd.get(), open ? TAKEN : ENDING);
    pending.fd = OwnedFd();
  }
}

}  // namespace qor
