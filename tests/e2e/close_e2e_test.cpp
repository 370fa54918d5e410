// Closing never waits on the network: the real launcher, closed as a player closes it while its
// update check is stuck in each stage of a request, ends within a second.
#include "e2e/launcher_process.hpp"
#include "support/test_support.hpp"
#include "update/local_server.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

namespace qor::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The promise: from the close to the process's end. Measured from before the close is sent to
// the first poll that finds the process gone, so the figure can only be longer than the truth.
constexpr auto CLOSE_LIMIT = 1s;

// A socket of the test's own on a loopback address. Nothing is ever read from it or answered.
class SilentSocket {
 public:
  SilentSocket(int type, const char* address, int port) : fd_(::socket(AF_INET, type | SOCK_CLOEXEC, 0)) {
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, address, &where.sin_addr);
    socklen_t length = sizeof where;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&where), length) != 0 ||
        (type == SOCK_STREAM && ::listen(fd_, 8) != 0) ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&where), &length) != 0) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = -1;
      return;
    }
    port_ = ntohs(where.sin_port);
  }
  ~SilentSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  SilentSocket(const SilentSocket&) = delete;
  SilentSocket& operator=(const SilentSocket&) = delete;

  bool valid() const { return fd_ >= 0; }
  int port() const { return port_; }
  // True once a datagram or a connection waits on it: somebody is asking and not being answered.
  bool asked_within(std::chrono::milliseconds limit) const {
    pollfd ready{fd_, POLLIN, 0};
    return ::poll(&ready, 1, static_cast<int>(limit.count())) == 1;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

std::map<std::string, std::optional<std::string>> launcher_env(const fs::path& data, const std::string& base) {
  return {{"QOR_DATA", data.string()},  {"QOR_UPDATE_BASE", base},   {"http_proxy", std::nullopt},
          {"HTTP_PROXY", std::nullopt}, {"all_proxy", std::nullopt}, {"ALL_PROXY", std::nullopt}};
}

// Closes the window and measures how long the process takes to end.
std::optional<Clock::duration> time_the_close(LauncherProcess& launcher) {
  const auto sent = Clock::now();
  if (!launcher.close_window()) return std::nullopt;
  auto status = launcher.wait_exit(60s);
  if (status != 0) return std::nullopt;
  return Clock::now() - sent;
}

std::string milliseconds(Clock::duration d) {
  return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()) + " ms";
}

// The name lookup never answers: in a mount namespace of its own, the launcher's resolv.conf
// names a DNS server on a loopback address that takes the questions and never replies.
TEST(ClosingTheLauncher, EndsWithinASecondWhileTheNameLookupHangs) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the launcher a mount namespace of its own";
  if (std::system("unshare -m true >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "unshare -m is refused here (no CAP_SYS_ADMIN in this container?)";
  }
  std::unique_ptr<SilentSocket> dns;
  std::string dns_address;
  for (const char* address : {"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4"}) {
    dns = std::make_unique<SilentSocket>(SOCK_DGRAM, address, 53);
    if (dns->valid()) {
      dns_address = address;
      break;
    }
  }
  if (dns_address.empty()) GTEST_SKIP() << "no loopback address has UDP port 53 free";

  TempDir dir;
  write(dir / "resolv.conf", "nameserver " + dns_address + "\n");
  const std::string script = "mount --bind \"$1\" /etc/resolv.conf && exec \"$2\"";
  LauncherProcess launcher("/usr/bin/unshare", launcher_env(dir / "data", "http://updates.example.invalid/"),
                           {"-m", "--", "/bin/sh", "-c", script, "sh", (dir / "resolv.conf").string(), QOR_LAUNCHER});
  ASSERT_TRUE(launcher.wait_for_window()) << launcher.stderr_text();
  ASSERT_TRUE(dns->asked_within(15s)) << "the update check never asked for the update source's address";

  auto took = time_the_close(launcher);
  ASSERT_TRUE(took) << "the launcher did not end cleanly: " << launcher.stderr_text();
  EXPECT_LE(*took, CLOSE_LIMIT) << "closing took " << milliseconds(*took);
}

// The server takes the connection and never says a word, or sends its body a byte at a time.
TEST(ClosingTheLauncher, EndsWithinASecondWhileTheServerIsSilentOrSlow) {
  struct Case {
    const char* what;
    std::function<std::string()> base;
    std::function<bool()> asked;
  };
  SilentSocket silent(SOCK_STREAM, "127.0.0.1", 0);
  ASSERT_TRUE(silent.valid());
  LocalServer slow;
  std::atomic<bool> trickling = false;
  slow.http().Get("/launcher.txt", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [&](std::size_t, httplib::DataSink& sink) {
      trickling = true;
      std::this_thread::sleep_for(200ms);
      return sink.write("Q", 1);
    });
  });
  const Case cases[] = {
      {"a silent server", [&] { return "http://127.0.0.1:" + std::to_string(silent.port()) + "/"; },
       [&] { return silent.asked_within(15s); }},
      {"a slow body", [&] { return slow.base(); },
       [&] {
         for (auto until = Clock::now() + 15s; Clock::now() < until; std::this_thread::sleep_for(20ms)) {
           if (trickling) return true;
         }
         return false;
       }},
  };
  for (const auto& c : cases) {
    TempDir dir;
    LauncherProcess launcher(QOR_LAUNCHER, launcher_env(dir / "data", c.base()));
    ASSERT_TRUE(launcher.wait_for_window()) << c.what << ": " << launcher.stderr_text();
    ASSERT_TRUE(c.asked()) << c.what << ": the update check never reached the server";
    auto took = time_the_close(launcher);
    ASSERT_TRUE(took) << c.what << ": the launcher did not end cleanly: " << launcher.stderr_text();
    EXPECT_LE(*took, CLOSE_LIMIT) << c.what << ": closing took " << milliseconds(*took);
  }
}

}  // namespace
}  // namespace qor::test
