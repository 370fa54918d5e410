/*
 * Fixes the contract of the one-shot channel: try_receive returns at once, and at most one value
 * ever comes out, however often the sender sends.
 */
#include "core/channel.hpp"

#include <gtest/gtest.h>
#include <thread>

namespace qor {
namespace {

TEST(OneShotChannel, ReceivesOnceWithoutWaiting) {
  auto [tx, rx] = make_channel<int>();
  EXPECT_FALSE(rx.try_receive().has_value());
  std::thread worker([tx = std::move(tx)]() mutable { tx.send(42); });
  // Joining first guarantees that the send has finished, so the single try_receive below cannot
  // run too early.
  worker.join();
  EXPECT_EQ(rx.try_receive(), 42);
  EXPECT_FALSE(rx.try_receive().has_value());
}

TEST(OneShotChannel, OnlyTheFirstSendArrives) {
  {
    auto [tx, rx] = make_channel<int>();
    tx.send(1);
    tx.send(2);  // before the first was received: it stays the one
    EXPECT_EQ(rx.try_receive(), 1);
    EXPECT_FALSE(rx.try_receive().has_value());
  }
  {
    auto [tx, rx] = make_channel<int>();
    tx.send(1);
    EXPECT_EQ(rx.try_receive(), 1);
    tx.send(2);  // after it was received: no second message
    EXPECT_FALSE(rx.try_receive().has_value());
  }
}

TEST(OneShotChannel, SenderGoneWithoutMessageIsNotAResult) {
  auto [tx, rx] = make_channel<std::string>();
  {
    // Takes over the sender and destroys it at the end of this block, with nothing sent.
    auto dropped = std::move(tx);
  }
  EXPECT_FALSE(rx.try_receive().has_value());
}

}  // namespace
}  // namespace qor
