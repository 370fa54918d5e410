// A real HTTP(S) server on 127.0.0.1 inside the test process, serving what each test puts there.
// What put() and put_status() place is kept in one table, looked up under a lock before any
// handler a test registered itself on http(), so a later put() on a path replaces the earlier one
// even while requests are being served.
#pragma once
// httplib.h 0.11 uses std::exception_ptr without including <exception>, which libc++ 19 does not
// bring in through its other headers.
#include <exception>
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace qor::test {

class LocalServer {
 public:
  // Plain HTTP.
  LocalServer();
  // HTTPS with the given certificate chain and key (PEM files).
  LocalServer(const std::string& cert_pem_path, const std::string& key_pem_path);
  ~LocalServer();
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  httplib::Server& http() { return *server_; }
  int port() const { return port_; }
  // "http://127.0.0.1:{port}/" (or https).
  std::string base() const;

  // Serves `body` at `path` (leading "/"), replacing anything put there before.
  void put(const std::string& path, std::string body);
  // Answers `path` with this status and a short body, replacing anything put there before.
  void put_status(const std::string& path, int status);
  // Every answer from the table comes this much later: a slow server.
  void delay(std::chrono::milliseconds delay);
  // Waits (at most `limit`) until some request has arrived; false if none did.
  bool wait_for_request(std::chrono::milliseconds limit = std::chrono::seconds(30));

  // The User-Agent of the last request, and how many requests arrived per path.
  std::string last_user_agent();
  int hits(const std::string& path);

  // Handlers that block until the server is being stopped (a stalled server) use this.
  void wait_for_stop();

 private:
  void start();
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  bool tls_ = false;
  std::mutex mutex_;
  std::condition_variable stop_cv_;
  bool stopping_ = false;
  std::string user_agent_;
  std::map<std::string, int> hits_;
  int requests_ = 0;
  std::condition_variable requested_;
  struct Answer {
    int status = 200;
    std::string body;
    std::string content_type;
  };
  std::map<std::string, Answer> answers_;
  std::chrono::milliseconds delay_{0};
};

// A port on 127.0.0.1 where nothing listens.
int closed_port();

// A port on 127.0.0.1 that listens but whose queue of waiting connections is full: a new
// connection is never answered, as with a server that is down behind a firewall dropping packets.
class UnansweredPort {
 public:
  UnansweredPort();
  ~UnansweredPort();
  UnansweredPort(const UnansweredPort&) = delete;
  UnansweredPort& operator=(const UnansweredPort&) = delete;
  int port() const { return port_; }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::vector<int> queued_;
};

// A port on 127.0.0.1 whose number contains `digits` and where a connection is refused, if one
// of a few such ports is free.
std::optional<int> refused_port_containing(std::string_view digits);

}  // namespace qor::test
