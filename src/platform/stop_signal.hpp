// Asking a worker thread to stop: one flag, shared by the thread that asks and the worker that
// looks at it between (and during) its steps.
#pragma once
#include <atomic>
#include <memory>

namespace qor {

class StopSignal {
 public:
  // A signal nobody can give: for work that is never stopped.
  StopSignal() = default;
  // A fresh signal that can be given; every copy of it gives and sees the same one.
  static StopSignal make() {
    StopSignal signal;
    signal.flag_ = std::make_shared<std::atomic<bool>>(false);
    return signal;
  }

  // Whether this signal can ever be given (a default one cannot).
  bool stop_possible() const { return flag_ != nullptr; }
  bool stop_requested() const { return flag_ && flag_->load(std::memory_order_acquire); }
  // Once given, the signal stays given.
  void request_stop() const {
    if (flag_) flag_->store(true, std::memory_order_release);
  }

 private:
  // Shared, so a worker that outlives its owner still has its flag to read.
  std::shared_ptr<std::atomic<bool>> flag_;
};

}  // namespace qor
