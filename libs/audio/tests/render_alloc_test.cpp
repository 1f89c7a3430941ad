// Counts heap allocations and frees made on this thread inside a marked region, to
// show that rendering touches the heap not at all. The replacement operators serve
// the whole test binary and only count while a region is open on the calling thread.

#include <cstdlib>
#include <new>

#include <gtest/gtest.h>

#include "audio_test_util.hpp"
#include "quarn/audio/graph.hpp"
#include "quarn/audio/mixer.hpp"
#include "quarn/audio/swap_slot.hpp"

namespace {

// Both are thread_local with constant initialisers, so the operators can read them on any thread
// without a lock and without allocating, even before main() runs.
thread_local bool t_counting = false;
thread_local long t_events = 0;

void note() noexcept {
  if (t_counting) ++t_events;
}

void* allocate(std::size_t n) {
  note();
  // A zero-byte request asks for one byte, because malloc(0) may return null and operator new has
  // to give a real pointer or throw.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}

void* allocate_aligned(std::size_t n, std::align_val_t a) {
  note();
  const std::size_t align = static_cast<std::size_t>(a);
  // aligned_alloc is given a size that is a multiple of the alignment, so n is rounded up: 100
  // bytes at 64 become (100 + 63) / 64 * 64 = 128, and 0 bytes become 1 and then 64.
  if (void* p = std::aligned_alloc(align, ((n ? n : 1) + align - 1) / align * align)) return p;
  throw std::bad_alloc();
}

void release(void* p) noexcept {
  // Deleting null is a legal no-op that leaves the heap alone, so it is not an event.
  if (p) note();
  // free() takes memory from malloc and aligned_alloc alike, which lets every delete form below
  // share this function.
  std::free(p);
}

// Counts what the code between construction and count() did to the heap.
class HeapCounter {
 public:
  // The total is shared by the whole thread and zeroed here, so regions must not nest: an inner
  // counter would wipe the outer one's events.
  HeapCounter() noexcept {
    t_events = 0;
    t_counting = true;
  }
  ~HeapCounter() { t_counting = false; }
  long count() noexcept {
    // Closing the region first keeps later allocations, such as those of a failing assertion's
    // message, out of the total.
    t_counting = false;
    return t_events;
  }
};

}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
// The nothrow forms must not let bad_alloc escape, so they turn it into null; the attempt is still
// counted.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new(std::size_t n, std::align_val_t a) { return allocate_aligned(n, a); }
void* operator new[](std::size_t n, std::align_val_t a) { return allocate_aligned(n, a); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }

namespace quarn::audio {
namespace {

using namespace testing;

// One new and one delete make 2. This proves the replaced operators are really in use, without
// which the zero in the next test would mean nothing.
TEST(RenderAllocations, CounterSeesAllocationsInsideItsRegion) {
  HeapCounter counter;
  auto* p = new int(3);
  delete p;
  EXPECT_EQ(counter.count(), 2);
}

TEST(RenderAllocations, RenderingNeverTouchesTheHeap) {
  const AudioBufferMap buffers{{"tone", sine_buffer(96000, 2, 440.0, 0.9)},
                               {"hum", sine_buffer(96000, 1, 60.0, 0.5)},
                               {"tone#s#0_1#2_1#96000", sine_buffer(96000, 2, 220.0, 0.7)}};
  SequenceMixInput seq;
  auto keyed = segment("tone", 0, 90000, 0.75f);
  keyed.gain_points = {{0, 0.0f}, {24000, 1.0f}, {48000, 0.5f}};
  keyed.fade_in = 480;
  keyed.fade_out = 480;
  seq.tracks.push_back(audio_track({clip(keyed), clip(segment("tone#s#0_1#2_1#96000", 1000, 80000))}));
  seq.tracks.push_back(audio_track({clip(segment("hum", 0, 90000, 1.5f), {eq("ce"), compressor("cc")})}));
  seq.tracks.push_back(audio_track({clip(segment("tone", 500, 90000)), clip(segment("hum", 0, 90000), {gate("cg")}),
                                    clip(segment("missing", 0, 90000))},
                                   {eq("te"), compressor("tc"), gate("tg"), limiter("tl", -3.0f)}, 0.8f));
  seq.master_effects = {eq("me"), compressor("mc"), limiter("master-limiter", -1.0f)};
  const auto plan = MixPlan::build(seq, 48000, 2);
  SequenceMixInput plain;
  plain.tracks.push_back(audio_track({clip(keyed)}));
  plain.master_effects = {limiter("master-limiter", -1.0f)};
  const auto simple = MixPlan::build(plain, 48000, 2);
  // The throw unwinds through the held guard, so this plan's scratch lock is released during an
  // exception. It all happens before the counter opens.
  auto poisoned = MixPlan::build(seq, 48000, 2);
  try {
    auto held = poisoned.scratch.try_lock();
    throw 1;
  } catch (int) {
  }

  SwapSlot<MixPlan> slot;
  slot.publish(std::make_unique<MixPlan>(MixPlan::build(seq, 48000, 2)));

  // Room for 8192 stereo frames is reserved up front, so no call inside the region has to grow it.
  std::vector<float> out(2 * 8192);
  HeapCounter counter;
  // 1024 samples at two channels are 512 frames, so each call starts where the last one ended. The
  // final block starts at 95744 and runs to 96256.
  for (std::uint64_t pos = 0; pos < 96000; pos += 512) {  // contiguous blocks, past the ends
    AudioGraph::render(plan, buffers, pos, out.data(), 1024, 2);
  }
  AudioGraph::render(plan, buffers, 7, out.data(), out.size(), 2);   // a jump, chunked
  // The plan was built for two channels and is asked for one.
  AudioGraph::render(plan, buffers, 100, out.data(), 1000, 1);       // channel mismatch
  AudioGraph::render(simple, buffers, 40000, out.data(), 1024, 2);   // simple path
  AudioGraph::render(poisoned, buffers, 2000, out.data(), 1024, 2);  // dry fallback
  Mixer::render_block(plan.dry, buffers, 3000, out.data(), 1024, 2);
  {
    // The guard is taken and dropped inside the region, so reading the slot is measured as well as
    // rendering from it.
    auto guard = slot.read();
    AudioGraph::render(*guard, buffers, 0, out.data(), 1024, 2);
  }
  EXPECT_EQ(counter.count(), 0);
}

}  // namespace
}  // namespace quarn::audio
