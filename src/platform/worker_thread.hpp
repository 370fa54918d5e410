// A thread that does one piece of work and can be asked to stop. Whoever starts it decides what
// its end means: a joined worker is asked to stop and then waited for when its owner drops or
// replaces it; a detached one is only asked, and ends on its own.
#pragma once
#include "platform/files.hpp"
#include "platform/stop_signal.hpp"

#include <expected>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace qor {

class WorkerThread {
 public:
  enum class End { Joined, Detached };

  // No worker.
  WorkerThread() = default;

  // Runs `body(StopSignal)` on a new thread; the system's error text when no thread can be made.
  // A detached worker must own everything it touches: nothing waits for it, not even the
  // process's end.
  template <class Body>
  static std::expected<WorkerThread, std::string> start(End end, Body body) {
    WorkerThread worker;
    worker.stop_ = StopSignal::make();
    try {
      worker.thread_ = std::thread(std::move(body), worker.stop_);
    } catch (const std::system_error& e) {
      return std::unexpected(error_text(e.code()));
    }
    if (end == End::Detached) worker.thread_.detach();
    return worker;
  }

  WorkerThread(WorkerThread&&) noexcept = default;
  // The worker in this place is finished first, as when it is dropped.
  WorkerThread& operator=(WorkerThread&& other) noexcept {
    if (this != &other) {
      finish();
      thread_ = std::move(other.thread_);
      stop_ = std::move(other.stop_);
    }
    return *this;
  }
  ~WorkerThread() { finish(); }

  void request_stop() const { stop_.request_stop(); }
  bool stop_requested() const { return stop_.stop_requested(); }

 private:
  void finish() {
    stop_.request_stop();
    if (thread_.joinable()) thread_.join();
  }

  std::thread thread_;
  StopSignal stop_;
};

}  // namespace qor
