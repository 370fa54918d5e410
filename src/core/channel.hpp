// A one-shot hand-over from a worker thread to the UI thread. The UI thread only ever tries
// to receive; it never waits.
#pragma once
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace qor {

namespace detail {
template <class T>
struct OneShotSlot {
  std::mutex mutex;
  std::optional<T> value;
  bool sent = false;
};
}  // namespace detail

template <class T>
class OneShotSender {
 public:
  explicit OneShotSender(std::shared_ptr<detail::OneShotSlot<T>> slot) : slot_(std::move(slot)) {}
  // Hands over the one message. Any later send is dropped, whether or not the first was
  // received: the receiver gets one message at most, and the first one.
  void send(T value) {
    std::lock_guard lock(slot_->mutex);
    if (slot_->sent) return;
    slot_->sent = true;
    slot_->value = std::move(value);
  }

 private:
  std::shared_ptr<detail::OneShotSlot<T>> slot_;
};

template <class T>
class OneShotReceiver {
 public:
  explicit OneShotReceiver(std::shared_ptr<detail::OneShotSlot<T>> slot) : slot_(std::move(slot)) {}
  // The message if it has arrived; nothing when it has not (or the sender is gone without one).
  std::optional<T> try_receive() {
    std::lock_guard lock(slot_->mutex);
    std::optional<T> out = std::move(slot_->value);
    slot_->value.reset();
    return out;
  }

 private:
  std::shared_ptr<detail::OneShotSlot<T>> slot_;
};

template <class T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> make_channel() {
  auto slot = std::make_shared<detail::OneShotSlot<T>>();
  return {OneShotSender<T>(slot), OneShotReceiver<T>(slot)};
}

}  // namespace qor
