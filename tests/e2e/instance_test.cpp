// One launcher per data folder, without a window: the lock and the hand-over between two
// claims of the same folder, as two launcher processes make them.
#include "main/instance_lock.hpp"

#include "e2e/trickling_client.hpp"
#include "support/test_support.hpp"

#include <atomic>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace qor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Outcome = InstanceClaim::Outcome;

// The first launcher's event loop: serves requests on a thread of its own until told to stop.
class Server {
 public:
  Server(LauncherInstance& instance, bool open) {
    thread_ = std::thread([&instance, open, this] {
      while (!stop_) {
        instance.serve(open, [this](const LauncherInstance::Request& request) {
          std::lock_guard lock(mutex_);
          requests_.push_back(request);
        });
        std::this_thread::sleep_for(10ms);
      }
    });
  }
  ~Server() {
    stop_ = true;
    thread_.join();
  }
  std::vector<LauncherInstance::Request> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  std::atomic<bool> stop_ = false;
  std::mutex mutex_;
  std::vector<LauncherInstance::Request> requests_;
  std::thread thread_;
};

TEST(InstanceLock, TheSecondClaimHandsItsPathToTheFirstAndEnds) {
  test::TempDir dir;
  fs::path data = dir / "data";
  auto first = claim_data_folder(data, std::nullopt);
  ASSERT_EQ(first.outcome, Outcome::Ours);
  EXPECT_TRUE(fs::exists(data / ".qor-varnholt.lock"));
  Server server(*first.instance, true);

  // A relative path is made absolute: the first launcher may work in another folder.
  auto second = claim_data_folder(data, fs::path("My Game") / "QOR");
  EXPECT_EQ(second.outcome, Outcome::Another);
  EXPECT_FALSE(second.instance);
  auto third = claim_data_folder(data, std::nullopt);
  EXPECT_EQ(third.outcome, Outcome::Another);

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, fs::current_path() / "My Game" / "QOR");
  EXPECT_EQ(requests[1].path, std::nullopt) << "only come to the front";
}

TEST(InstanceLock, OtherFoldersAreOtherLaunchers) {
  test::TempDir dir;
  auto first = claim_data_folder(dir / "one", std::nullopt);
  auto second = claim_data_folder(dir / "two", std::nullopt);
  EXPECT_EQ(first.outcome, Outcome::Ours);
  EXPECT_EQ(second.outcome, Outcome::Ours);
}

TEST(InstanceLock, TheSameFolderByAnotherPathIsTheSameFolder) {
  test::TempDir dir;
  fs::create_directories(dir / "data");
  fs::create_symlink(dir / "data", dir / "link");
  auto first = claim_data_folder(dir / "data", std::nullopt);
  ASSERT_EQ(first.outcome, Outcome::Ours);
  Server server(*first.instance, true);
  EXPECT_EQ(claim_data_folder(dir / "link", std::nullopt).outcome, Outcome::Another);
}

// The first launcher is closing (the relaunch after a self-update starts the new one just
// before the old one ends): it refuses, and the new one takes the folder once it is free.
TEST(InstanceLock, ALauncherThatIsEndingIsWaitedForAndTakenOverFrom) {
  test::TempDir dir;
  fs::path data = dir / "data";
  auto first = claim_data_folder(data, std::nullopt);
  ASSERT_EQ(first.outcome, Outcome::Ours);
  std::thread ending([&] {
    Server refusing(*first.instance, false);
    std::this_thread::sleep_for(500ms);
    first.instance.reset();  // the process ends
  });
  auto next = claim_data_folder(data, fs::path("/games/QOR"));
  ending.join();
  EXPECT_EQ(next.outcome, Outcome::Ours);
  ASSERT_TRUE(next.instance);
  // And the newcomer now listens in its turn.
  Server server(*next.instance, true);
  EXPECT_EQ(claim_data_folder(data, std::nullopt).outcome, Outcome::Another);
  EXPECT_EQ(server.requests().size(), 1u);
}

// A first launcher that is alive but busy (a long task holds its window) takes the request once
// it is free again. Until then the later start waits: were the first one closed meanwhile, the
// later one would take the folder over rather than end with its request lost.
TEST(InstanceLock, ABusyFirstLauncherIsWaitedForUntilItTakesTheRequest) {
  test::TempDir dir;
  fs::path data = dir / "data";
  auto first = claim_data_folder(data, std::nullopt);
  ASSERT_EQ(first.outcome, Outcome::Ours);
  auto second = std::async(std::launch::async, [&] { return claim_data_folder(data, fs::path("/games/QOR")).outcome; });
  EXPECT_EQ(second.wait_for(4s), std::future_status::timeout) << "the later start ended before its request was taken";
  std::vector<LauncherInstance::Request> served;
  for (int i = 0; i < 100 && served.empty(); ++i) {
    first.instance->serve(true, [&](const LauncherInstance::Request& r) { served.push_back(r); });
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(served.size(), 1u);
  EXPECT_EQ(served[0].path, fs::path("/games/QOR"));
  EXPECT_EQ(second.get(), Outcome::Another);
}

TEST(InstanceLock, LeftoversOfALauncherThatWasKilledDoNotStopTheNext) {
  test::TempDir dir;
  fs::path data = dir / "data";
  test::write(data / ".qor-varnholt.lock", "");
  // A socket file nobody listens on, as a killed launcher leaves it.
  {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = (data / ".qor-varnholt.sock").string();
    ASSERT_LT(path.size(), sizeof address.sun_path);
    path.copy(address.sun_path, path.size());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }
  auto first = claim_data_folder(data, std::nullopt);
  ASSERT_EQ(first.outcome, Outcome::Ours);
  Server server(*first.instance, true);
  EXPECT_EQ(claim_data_folder(data, fs::path("/games/QOR")).outcome, Outcome::Another);
  EXPECT_EQ(server.requests().size(), 1u) << "the new launcher listens on a fresh socket";
}

TEST(InstanceLock, AFolderWithALongPathWorksToo) {
  test::TempDir dir;
  fs::path data = dir.path();
  for (int i = 0; i < 6; ++i) data /= std::string(40, static_cast<char>('a' + i));
  ASSERT_GT(data.string().size(), 200u);
  auto first = claim_data_folder(data, std::nullopt);
  ASSERT_EQ(first.outcome, Outcome::Ours);
  Server server(*first.instance, true);
  EXPECT_EQ(claim_data_folder(data, fs::path("/games/QOR")).outcome, Outcome::Another);
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(InstanceLock, AFolderThatCannotBeMadeRunsUnlocked) {
  test::TempDir dir;
  test::write(dir / "a file", "x");
  EXPECT_EQ(claim_data_folder(dir / "a file" / "data", std::nullopt).outcome, Outcome::Unlocked);
}

TEST(InstanceLock, TheLockGoesWithTheLauncher) {
  test::TempDir dir;
  fs::path data = dir / "data";
  {
    auto first = claim_data_folder(data, std::nullopt);
    ASSERT_EQ(first.outcome, Outcome::Ours);
    EXPECT_TRUE(fs::exists(data / ".qor-varnholt.sock"));
  }
  EXPECT_FALSE(fs::exists(data / ".qor-varnholt.sock")) << "a launcher that ends removes its socket";
  auto again = claim_data_folder(data, std::nullopt);
  EXPECT_EQ(again.outcome, Outcome::Ours);
}

// ---- Slow, hostile and unreachable neighbours ----------------------------------------------------

sockaddr_un address_of(const fs::path& socket) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = socket.string();
  EXPECT_LT(path.size(), sizeof address.sun_path);
  path.copy(address.sun_path, std::min(path.size(), sizeof address.sun_path - 1));
  return address;
}

// Sends `bytes` as a whole request, as any local process could, and returns what came back
// before the launcher closed the connection; nothing when no answer came within 5 s.
std::optional<std::string> send_raw(const fs::path& socket, std::string_view bytes) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address = address_of(socket);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size())) {
    ::close(fd);
    return std::nullopt;
  }
  ::shutdown(fd, SHUT_WR);
  std::string answer;
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    char buffer[64];
    ssize_t n = ::poll(&ready, 1, 5000) == 1 ? ::recv(fd, buffer, sizeof buffer, 0) : -1;
    if (n <= 0) {
      ::close(fd);
      if (n < 0) return std::nullopt;
      return answer;
    }
    answer.append(buffer, static_cast<std::size_t>(n));
  }
}

// Local processes that send a request's bytes one every 1.5 s, more of them than are read at
// once, neither keep a real later start from the first launcher, nor keep the first one's close
// waiting for them.
TEST(InstanceLock, TricklingClientsHoldNeitherASecondStartNorTheClose) {
  test::TempDir dir;
  fs::path data = dir / "data";
  auto first = claim_data_folder(data, std::nullopt);
  ASSERT_EQ(first.outcome, Outcome::Ours);
  auto server = std::make_unique<Server>(*first.instance, true);
  std::vector<std::unique_ptr<test::TricklingClient>> clients;
  for (int i = 0; i < 20; ++i) clients.push_back(std::make_unique<test::TricklingClient>(data / ".qor-varnholt.sock"));
  std::this_thread::sleep_for(1s);

  auto second = std::async(std::launch::async, [&] { return claim_data_folder(data, fs::path("/games/QOR")).outcome; });
  const bool handed_over = second.wait_for(10s) == std::future_status::ready;
  EXPECT_TRUE(handed_over) << "the later start was held up by the trickling clients";
  if (!handed_over) clients.clear();  // lets it through, so the test can end
  EXPECT_EQ(second.get(), Outcome::Another);
  auto requests = server->requests();
  ASSERT_EQ(requests.size(), 1u) << "the later start's request was not taken";
  EXPECT_EQ(requests[0].path, fs::path("/games/QOR"));

  // The window closes while the clients go on trickling.
  server.reset();
  auto closed = std::async(std::launch::async, [&] { first.instance.reset(); });
  EXPECT_EQ(closed.wait_for(1s), std::future_status::ready) << "the close waited on a client";
  clients.clear();
  closed.get();
  EXPECT_EQ(claim_data_folder(data, std::nullopt).outcome, Outcome::Ours) << "the folder was not free again";
}

// A path holds no NUL byte: a request with one is refused whole, not cut or passed on.
TEST(InstanceLock, ARequestWithANulInItsPathIsRefused) {
  test::TempDir dir;
  fs::path data = dir / "data";
  auto first = claim_data_folder(data, std::nullopt);
  ASSERT_EQ(first.outcome, Outcome::Ours);
  Server server(*first.instance, true);
  using namespace std::string_view_literals;
  EXPECT_EQ(send_raw(data / ".qor-varnholt.sock", "QOR1\n/games/QOR\0/elsewhere"sv), "") << "no answer, no request";
  EXPECT_EQ(send_raw(data / ".qor-varnholt.sock", "QOR1\n/games/QOR"sv), "1");
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, fs::path("/games/QOR"));
}

// A holder whose socket never takes a connection (its queue is full): the later start's connect
// does not wait on it, and the folder is taken as soon as the holder ends.
TEST(InstanceLock, ASocketThatNeverAcceptsDoesNotHoldTheSecondStart) {
  test::TempDir dir;
  fs::path data = dir / "data";
  fs::create_directories(data);
  int lock = ::open((data / ".qor-varnholt.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address = address_of(data / ".qor-varnholt.sock");
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  std::vector<int> queued;
  for (;;) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ASSERT_EQ(errno, EAGAIN) << "the queue is full";
      ::close(fd);
      break;
    }
    queued.push_back(fd);
    ASSERT_LT(queued.size(), 100u);
  }

  auto second = std::async(std::launch::async, [&] { return claim_data_folder(data, fs::path("/games/QOR")).outcome; });
  std::this_thread::sleep_for(1s);
  ::close(lock);  // the holder ends; its socket stays as it was
  EXPECT_EQ(second.wait_for(5s), std::future_status::ready) << "the later start waits in connect";
  // Either way the later start is let go now.
  ::close(listener);
  for (int fd : queued) ::close(fd);
  EXPECT_EQ(second.get(), Outcome::Ours);
}

// A data folder where the socket cannot be made (here a folder stands in its name): the holder
// listens in a private folder of the user's instead and says where in its lock file.
TEST(InstanceLock, WhereTheFolderTakesNoSocketTheFirstIsReachedElsewhere) {
  test::TempDir dir;
  fs::path data = dir / "data";
  test::write(data / ".qor-varnholt.sock" / "in the way", "x");
  fs::create_directories(dir / "run");
  test::ScopedEnv runtime("XDG_RUNTIME_DIR", (dir / "run").string());
  auto first = claim_data_folder(data, std::nullopt);
  ASSERT_EQ(first.outcome, Outcome::Ours);
  auto server = std::make_unique<Server>(*first.instance, true);
  auto second = std::async(std::launch::async, [&] { return claim_data_folder(data, fs::path("/games/QOR")).outcome; });
  const bool handed_over = second.wait_for(10s) == std::future_status::ready;
  EXPECT_TRUE(handed_over) << "the later start did not reach the first";
  if (!handed_over) {
    server.reset();
    first.instance.reset();  // lets it take the folder, so the test can end
  }
  EXPECT_EQ(second.get(), Outcome::Another);
  auto requests = server ? server->requests() : std::vector<LauncherInstance::Request>{};
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, fs::path("/games/QOR"));
  const fs::path private_folder = dir / "run" / ("qor-varnholt-" + std::to_string(::getuid()));
  EXPECT_FALSE(fs::is_empty(private_folder));
  server.reset();
  first.instance.reset();
  EXPECT_TRUE(fs::is_empty(private_folder)) << "a launcher that ends removes its socket";
}

// Where no socket can be made at all, a later start is not lost either: it waits, however long,
// for the holder to end and then takes the folder.
TEST(InstanceLock, WhereNoSocketCanBeMadeTheLaterStartWaitsAndTakesOver) {
  test::TempDir dir;
  fs::path data = dir / "data";
  test::write(data / ".qor-varnholt.sock" / "in the way", "x");
  test::write(dir / "a file", "x");
  test::ScopedEnv runtime("XDG_RUNTIME_DIR", (dir / "a file").string());
  test::ScopedEnv temporary("TMPDIR", (dir / "a file").string());
  auto first = claim_data_folder(data, std::nullopt);
  ASSERT_EQ(first.outcome, Outcome::Ours);
  auto second = std::async(std::launch::async, [&] { return claim_data_folder(data, fs::path("/games/QOR")).outcome; });
  EXPECT_EQ(second.wait_for(11s), std::future_status::timeout) << "the later start gave up while the first ran";
  first.instance.reset();
  ASSERT_EQ(second.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(second.get(), Outcome::Ours);
}

}  // namespace
}  // namespace qor
