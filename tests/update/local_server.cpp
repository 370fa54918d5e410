#include "local_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace qor::test {

LocalServer::LocalServer() : server_(std::make_unique<httplib::Server>()) { start(); }

LocalServer::LocalServer(const std::string& cert_pem_path, const std::string& key_pem_path)
    : server_(std::make_unique<httplib::SSLServer>(cert_pem_path.c_str(), key_pem_path.c_str())), tls_(true) {
  if (!server_->is_valid()) throw std::runtime_error("the TLS test server could not load its certificate");
  start();
}

void LocalServer::start() {
  // Counted before anything answers, so a test sees the request once its download returns. The
  // table answers first; a path it does not hold goes on to the handlers registered on http().
  server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    Answer answer;
    std::chrono::milliseconds delay{};
    {
      std::lock_guard lock(mutex_);
      user_agent_ = req.get_header_value("User-Agent");
      ++hits_[req.path];
      ++requests_;
      requested_.notify_all();
      const auto found = answers_.find(req.path);
      if ((req.method != "GET" && req.method != "HEAD") || found == answers_.end())
        return httplib::Server::HandlerResponse::Unhandled;
      answer = found->second;
      delay = delay_;
    }
    if (delay > std::chrono::milliseconds(0)) std::this_thread::sleep_for(delay);
    res.status = answer.status;
    res.set_content(answer.body, answer.content_type.c_str());
    return httplib::Server::HandlerResponse::Handled;
  });
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("the test server could not bind");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // httplib's stop() does nothing to a server that is not running yet, and its listen would then
  // wait in accept() for ever: a test that never calls the server would hang in the destructor.
  for (int waited = 0; !server_->is_running(); ++waited) {
    if (waited == 10000) throw std::runtime_error("the test server did not start listening");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

LocalServer::~LocalServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stop_cv_.notify_all();
  server_->stop();
  thread_.join();
}

std::string LocalServer::base() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + "/";
}

void LocalServer::put(const std::string& path, std::string body) {
  std::lock_guard lock(mutex_);
  answers_[path] = {200, std::move(body), "application/octet-stream"};
}

void LocalServer::put_status(const std::string& path, int status) {
  std::lock_guard lock(mutex_);
  answers_[path] = {status, "no\n", "text/plain"};
}

void LocalServer::delay(std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  delay_ = delay;
}

bool LocalServer::wait_for_request(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return requested_.wait_for(lock, limit, [this] { return requests_ > 0; });
}

std::string LocalServer::last_user_agent() {
  std::lock_guard lock(mutex_);
  return user_agent_;
}

int LocalServer::hits(const std::string& path) {
  std::lock_guard lock(mutex_);
  auto it = hits_.find(path);
  return it == hits_.end() ? 0 : it->second;
}

void LocalServer::wait_for_stop() {
  std::unique_lock lock(mutex_);
  stop_cv_.wait(lock, [this] { return stopping_; });
}

int closed_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);  // bound but never listening, then closed: connecting is refused
  return ntohs(addr.sin_port);
}

UnansweredPort::UnansweredPort() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 0) != 0) {
    throw std::runtime_error("the unanswered port could not listen");
  }
  socklen_t len = sizeof addr;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Connections that are never accepted fill the queue; the system then drops new ones unanswered.
  for (int i = 0; i < 2; ++i) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    queued_.push_back(fd);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

UnansweredPort::~UnansweredPort() {
  for (int fd : queued_) ::close(fd);
  ::close(listener_);
}

std::optional<int> refused_port_containing(std::string_view digits) {
  for (int port = 1024; port < 65536; ++port) {
    if (std::to_string(port).find(digits) == std::string::npos) continue;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    bool refused = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno == ECONNREFUSED;
    ::close(fd);
    if (refused) return port;
  }
  return std::nullopt;
}

}  // namespace qor::test
