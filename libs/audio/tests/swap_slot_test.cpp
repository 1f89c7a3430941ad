/*
 * Checks that a value replaced in a SwapSlot stays alive while a reader holds it and is freed by
 * collect on the publishing side. Tracked counts living instances and records the freeing thread,
 * which lets the tests observe destruction directly. The second test runs a reader against 2000
 * publishes.
 */
#include "quarn/audio/swap_slot.hpp"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

namespace quarn::audio {
namespace {

// Notes its own destruction, and which thread did it.
struct Tracked {
  explicit Tracked(int v, std::atomic<int>* alive) : value(v), alive(alive) { ++*alive; }
  ~Tracked() {
    live = false;
    freed_on = std::this_thread::get_id();
    --*alive;
  }
  int value;
  std::atomic<int>* alive;
  volatile bool live = true;
  // One copy per thread, written by the destructor on the thread that runs it. The reader's copy
  // equals its own id only if the reader itself destroyed a value.
  static thread_local std::thread::id freed_on;
};
thread_local std::thread::id Tracked::freed_on;

TEST(SwapSlot, RetiredValueLivesWhileTheReaderHoldsIt) {
  std::atomic<int> alive = 0;
  SwapSlot<Tracked> slot;
  EXPECT_FALSE(slot.read());
  slot.publish(std::make_unique<Tracked>(1, &alive));
  {
    auto reading = slot.read();
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->value, 1);
    slot.publish(std::make_unique<Tracked>(2, &alive));
    EXPECT_EQ(alive.load(), 2);  // the reader still uses the first one
    EXPECT_EQ(slot.retired_count(), 1u);
    EXPECT_EQ(reading->value, 1);
    EXPECT_EQ(slot.current()->value, 2);
  }
  slot.collect();
  EXPECT_EQ(alive.load(), 1);
  EXPECT_EQ(slot.retired_count(), 0u);
  EXPECT_EQ(slot.read()->value, 2);
}

TEST(SwapSlot, ReaderOnAnotherThreadNeverSeesAFreedValueAndNeverFrees) {
  std::atomic<int> alive = 0;
  std::atomic<bool> stop = false;
  std::atomic<long> reads = 0;
  std::atomic<bool> bad = false;
  SwapSlot<Tracked> slot;
  slot.publish(std::make_unique<Tracked>(0, &alive));
  std::thread reader([&] {
    while (!stop.load()) {
      auto g = slot.read();
      if (!g || !g->live || g->value < 0 || alive.load() < 1) bad = true;
      ++reads;
    }
    if (Tracked::freed_on == std::this_thread::get_id()) bad = true;
  });
  for (int i = 1; i <= 2000; ++i) {
    slot.publish(std::make_unique<Tracked>(i, &alive));
    // Collecting on only some rounds lets retired values pile up while the reader is active.
    if (i % 7 == 0) slot.collect();
  }
  while (reads.load() < 1000) std::this_thread::yield();
  stop = true;
  reader.join();
  slot.collect();
  EXPECT_FALSE(bad.load());
  EXPECT_EQ(alive.load(), 1);
  EXPECT_EQ(slot.current()->value, 2000);
}

}  // namespace
}  // namespace quarn::audio
