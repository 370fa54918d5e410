// One launcher per data folder, without a window: the lock and the hand-over between two
// claims of the same folder, as two launcher processes make them.
#include "main/instance_lock.hpp"

#include "support/test_support.hpp"

#include <atomic>
#include <gtest/gtest.h>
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

// A first launcher that is alive but busy (a long task holds its window) has the request: the
// later start does not wait for it.
TEST(InstanceLock, ABusyFirstLauncherKeepsTheRequestForLater) {
  test::TempDir dir;
  fs::path data = dir / "data";
  auto first = claim_data_folder(data, std::nullopt);
  ASSERT_EQ(first.outcome, Outcome::Ours);
  EXPECT_EQ(claim_data_folder(data, fs::path("/games/QOR")).outcome, Outcome::Another);
  std::vector<LauncherInstance::Request> served;
  for (int i = 0; i < 100 && served.empty(); ++i) {
    first.instance->serve(true, [&](const LauncherInstance::Request& r) { served.push_back(r); });
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(served.size(), 1u);
  EXPECT_EQ(served[0].path, fs::path("/games/QOR"));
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
  auto first = claim_data_folder(data, std::nullopt, 1s);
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
  auto again = claim_data_folder(data, std::nullopt, 1s);
  EXPECT_EQ(again.outcome, Outcome::Ours);
}

}  // namespace
}  // namespace qor
