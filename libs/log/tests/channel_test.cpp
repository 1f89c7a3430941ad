// The bounded channel's abandonable send, between real threads.
#include "quarn/log/channel.hpp"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

namespace quarn::log {
namespace {

using std::chrono::milliseconds;

TEST(Channel, SendUnlessQueuesWhenThereIsRoomAndNoGivingUp) {
  auto channel = make_channel<int>(2);
  EXPECT_EQ(channel.sender.send_unless(
                1, [] { return false; }, milliseconds(1)),
            SendOutcome::Sent);
  // Giving up is asked even when there is room: nothing is queued after it.
  EXPECT_EQ(channel.sender.send_unless(
                2, [] { return true; }, milliseconds(1)),
            SendOutcome::GaveUp);
  std::optional<int> value;
  ASSERT_EQ(channel.receiver.try_recv(value), TryRecv::Value);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(channel.receiver.try_recv(value), TryRecv::Empty);
  channel.receiver.close();
  EXPECT_EQ(channel.sender.send_unless(
                3, [] { return false; }, milliseconds(1)),
            SendOutcome::Disconnected);
}

TEST(Channel, SendUnlessBlockedOnAFullChannelGivesUpWhenAsked) {
  auto channel = make_channel<int>(1);
  ASSERT_TRUE(channel.sender.send(1));
  std::atomic<bool> stop = false;
  std::thread canceller([&] {
    std::this_thread::sleep_for(milliseconds(30));
    stop = true;
  });
  EXPECT_EQ(channel.sender.send_unless(
                2, [&] { return stop.load(); }, milliseconds(2)),
            SendOutcome::GaveUp);
  canceller.join();
  // Room made after giving up does not let the dropped value in.
  std::optional<int> value;
  ASSERT_EQ(channel.receiver.try_recv(value), TryRecv::Value);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(channel.receiver.try_recv(value), TryRecv::Empty);
}

TEST(Channel, SendUnlessBlockedOnAFullChannelSendsOnceTheReceiverMakesRoom) {
  auto channel = make_channel<int>(1);
  ASSERT_TRUE(channel.sender.send(1));
  std::thread reader([&] {
    std::this_thread::sleep_for(milliseconds(20));
    EXPECT_EQ(channel.receiver.recv(), 1);
  });
  EXPECT_EQ(channel.sender.send_unless(
                2, [] { return false; }, milliseconds(5)),
            SendOutcome::Sent);
  reader.join();
  EXPECT_EQ(channel.receiver.recv(), 2);
}

}  // namespace
}  // namespace quarn::log
