// A local process of the same user that is slow or hostile on the launcher's socket: it
// connects and sends the start of a request one byte every 1.5 s, and connects again whenever
// the launcher drops it, until it is destroyed.
#pragma once
#include <atomic>
#include <filesystem>
#include <thread>

namespace qor::test {

class TricklingClient {
 public:
  explicit TricklingClient(const std::filesystem::path& socket);
  ~TricklingClient();
  TricklingClient(const TricklingClient&) = delete;
  TricklingClient& operator=(const TricklingClient&) = delete;

  // How many bytes it has sent so far, over all its connections.
  int bytes_sent() const { return sent_; }

 private:
  std::atomic<bool> stop_ = false;
  std::atomic<int> sent_ = 0;
  std::thread thread_;
};

}  // namespace qor::test
