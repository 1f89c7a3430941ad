/*
 * Hands decoded pictures to a caller that must not wait for decoding. frame_at notes the wanted
 * time in the request table, wakes a single decode thread and returns at once with whatever the
 * frame cache holds; the thread copies the requests, decodes each through the source pool, stores
 * the pictures and calls the ready callback. Requests, cache and pool each have a mutex, and the
 * functions here release one before taking the next. Two counters tie the sides together: the
 * request generation starts a new round and can cancel a running decode, and the sources epoch
 * voids results decoded across a reopen or a prune.
 */
#include "quarn/video/async_source.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "quarn/log/log.hpp"
#include "quarn/log/thread.hpp"

namespace quarn::video {

namespace {

constexpr std::string_view kTarget = "quarn_video::async_source";
// Counted in frames per source: at 30 frames a second this is one second ahead of the requested
// time.
constexpr int kLookAheadRounds = 30;

// A copy of one table entry, so the request table can change freely while the worker decodes.
struct WorkItem {
  std::string key;
  std::uint32_t lane = 0;
  core::Time time;
};

}  // namespace

// Takes microseconds; upper bounds are inclusive and match one, two, four, eight and twenty
// periods of 60 Hz. 16667 gives bucket 1, 20000 gives bucket 2, and anything above 333333 gives
// bucket 6.
std::size_t latency_bucket(std::uint64_t lat) noexcept {
  if (lat == 0) return 0;
  if (lat <= 16667) return 1;
  if (lat <= 33333) return 2;
  if (lat <= 66667) return 3;
  if (lat <= 133333) return 4;
  if (lat <= 333333) return 5;
  return 6;
}

// State used by both the callers and the decode thread. Each side holds it through a shared_ptr,
// so it lives until the last of them lets go.
struct AsyncFrameSource::Shared {
  explicit Shared(core::Time tolerance) : pool(tolerance) {}

  const std::chrono::steady_clock::time_point epoch = std::chrono::steady_clock::now();

  std::mutex request_mutex;
  // Source id to the wanted time per lane; a lane nobody has asked for is an empty optional.
  std::unordered_map<std::string, std::vector<std::optional<core::Time>>> requests;
  // Atomic because the running decode's cancel test reads it without the request lock.
  std::atomic<bool> shutdown{false};
  // Raised only under request_mutex. The worker compares it under the same lock before it sleeps,
  // so a raise cannot slip in between its test and its wait.
  std::atomic<std::uint64_t> request_generation{0};

  std::mutex cache_mutex;
  // Same shape as the request table: one latest picture per source and lane, labelled with the
  // time it was requested for.
  std::unordered_map<std::string, std::vector<std::optional<CachedFrame>>> frame_cache;

  std::mutex pool_mutex;
  SourcePool pool;

  std::atomic<std::uint64_t> frames_inserted{0};
  std::atomic<std::uint64_t> sources_epoch{0};
  std::atomic<std::uint64_t> lookups{0}, misses{0}, hits{0}, latency_samples{0};
  std::array<std::atomic<std::uint64_t>, 7> latency_buckets{};
  std::atomic<std::uint64_t> max_latency_us{0}, aborted_decodes{0};
  std::atomic<std::uint64_t> request_stamp_us{0};
  // False from a new request until the first exact hit, so that a request yields one latency
  // sample however often its picture is fetched.
  std::atomic<bool> served{true};
  std::condition_variable wake;
  std::atomic<std::uint8_t> transport_hint{0};
  std::atomic<std::uint8_t> lock_requested{0};

  // Microseconds since construction on the steady clock, so clock changes do not disturb
  // latencies. Fractions are cut off: 1.5 s becomes 1 * 1000000 + 500000000 / 1000 = 1500000.
  std::uint64_t now_us() const {
    const auto d = std::chrono::steady_clock::now() - epoch;
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(d);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(d - secs);
    return static_cast<std::uint64_t>(secs.count()) * 1000000u + static_cast<std::uint64_t>(nanos.count()) / 1000u;
  }

  // The UI gets the pool first: the worker yields while the flag is up and its
  // running decode aborts when it sees it.
  std::unique_lock<std::mutex> ui_lock_pool() {
    // The flag has to go up before blocking on the mutex: the worker holds that mutex for a whole
    // decode, and only the flag makes the decode give up early.
    lock_requested.store(1);
    std::unique_lock<std::mutex> lock(pool_mutex);
    // Lowered once the mutex is held; from here the mutex itself keeps the worker out, and it
    // sleeps there instead of spinning.
    lock_requested.store(0);
    return lock;
  }

  // std::mutex promises no fairness, so a worker that unlocks and relocks at once could keep a
  // waiting caller out for many frames. Call it without holding pool_mutex, or the caller being
  // waited for could never get in.
  void yield_to_ui() const {
    while (lock_requested.load() != 0) std::this_thread::yield();
  }
};

struct AsyncFrameSource::Worker {
  log::Thread thread;
};

namespace {

// False when a source was reopened or the tables were pruned meanwhile; checked under
// the cache lock, which both of those take after raising the epoch.
bool store_in_cache(AsyncFrameSource::Shared& s, const WorkItem& item, SharedFrame frame, std::uint64_t epoch_before) {
  std::lock_guard lock(s.cache_mutex);
  // Whichever side gets the cache lock first, the old picture loses: if the epoch has already
  // moved it is refused here, and if it moves just after this test, the other side is still
  // waiting for the lock and will mark or erase the entry stored below.
  if (s.sources_epoch.load() != epoch_before) return false;
  auto& lanes = s.frame_cache[item.key];
  if (lanes.size() < item.lane + 1u) lanes.resize(item.lane + 1u);
  // Labelled with the requested time, not the picture's own timestamp, because frame_at and the
  // worker's skip test compare against requests for equality.
  lanes[item.lane] = CachedFrame{std::move(frame), item.time, false};
  return true;
}

// Decodes ahead of the requests just served, one frame per source and round, so that several
// tracks advance evenly. Sources without a known frame duration are left out, and one that yields
// no picture is not tried again. The pictures are not cached or announced.
void prefetch_ahead(AsyncFrameSource::Shared& s, const std::vector<WorkItem>& work, std::uint64_t generation) {
  struct Ahead {
    WorkItem item;
    core::Time step;
    bool done = false;
  };
  std::vector<Ahead> ahead;
  {
    std::lock_guard lock(s.pool_mutex);
    for (const WorkItem& w : work)
      if (auto d = s.pool.frame_duration_of(w.key)) ahead.push_back({w, *d, false});
  }
  // Any newer request cancels a look-ahead decode without exception, since nobody is waiting for
  // its picture.
  auto should_abort = [&] {
    return s.shutdown.load() || s.lock_requested.load() != 0 || s.request_generation.load() != generation;
  };
  for (int round = 0; round < kLookAheadRounds; ++round) {
    bool progress = false;
    for (Ahead& a : ahead) {
      if (a.done) continue;
      if (s.request_generation.load() != generation) return;
      s.yield_to_ui();
      // The step adds up over the rounds: a request at 2 s with a 1/25 s step decodes 2.04 s, then
      // 2.08 s, and so on.
      a.item.time = a.item.time + a.step;
      SharedFrame frame;
      {
        std::lock_guard lock(s.pool_mutex);
        frame = s.pool.decode_frame_at(FrameRequest{a.item.key, a.item.lane}, a.item.time, should_abort);
      }
      // The picture stays in its decoder's recent queue for the next request.
      if (frame)
        progress = true;
      else
        a.done = true;
    }
    if (!progress) return;
  }
}

// Body of the decode thread. Each turn sleeps until the generation moves, copies the requests,
// decodes those the cache cannot answer and, when moving forward, looks ahead until something new
// arrives.
void decode_worker_loop(const std::shared_ptr<AsyncFrameSource::Shared>& shared, std::function<void()> on_frame_ready) {
  AsyncFrameSource::Shared& s = *shared;
  // Equal to the counter's initial value, so the thread sleeps until the first request.
  std::uint64_t served_generation = 0;
  bool previous_aborted = false;
  for (;;) {
    std::vector<WorkItem> work;
    {
      std::unique_lock lock(s.request_mutex);
      if (s.shutdown) return;
      // A loop rather than a single wait, as condition variables may wake without a notification.
      while (s.request_generation.load() == served_generation) {
        s.wake.wait(lock);
        if (s.shutdown) return;
      }
      for (const auto& [key, lanes] : s.requests)
        for (std::uint32_t lane = 0; lane < lanes.size(); ++lane)
          if (lanes[lane]) work.push_back({key, lane, *lanes[lane]});
      // Read under the lock that guarded the copy, so the number describes exactly the requests in
      // `work`.
      served_generation = s.request_generation.load();
    }
    const TransportHint hint = transport_hint_from_byte(s.transport_hint.load());

    for (const WorkItem& item : work) {
      {
        std::lock_guard lock(s.cache_mutex);
        auto it = s.frame_cache.find(item.key);
        if (it != s.frame_cache.end() && item.lane < it->second.size()) {
          const auto& entry = it->second[item.lane];
          // A new request on one lane starts a round over all lanes; those already showing the
          // right picture are skipped here, unless a reopen marked it stale.
          if (entry && entry->frame && entry->time == item.time && !entry->stale) continue;
        }
      }
      // Taken before the decode: a later reading would hide a source replaced while the decode ran
      // or waited for the pool.
      const std::uint64_t epoch_before = s.sources_epoch.load();
      // Never two aborts by newer requests in a row, so that continuous
      // scrubbing still delivers pictures.
      const bool generation_aborts = !previous_aborted;
      s.yield_to_ui();
      bool aborted = false;
      SharedFrame frame;
      {
        std::lock_guard lock(s.pool_mutex);
        s.pool.hint = hint;
        frame = s.pool.decode_frame_at(FrameRequest{item.key, item.lane}, item.time, [&] {
          // A decoder being shut down stops at once instead of finishing a long seek.
          if (s.shutdown.load() || s.lock_requested.load() != 0 ||
              (generation_aborts && s.request_generation.load() != served_generation)) {
            aborted = true;
            return true;
          }
          return false;
        });
      }
      previous_aborted = aborted;
      if (aborted) {
        s.aborted_decodes.fetch_add(1);
        // A cancelled decode that still returns a picture goes on to be cached; without one the
        // rest of this round is given up.
        if (!frame) break;
      }
      if (!frame) continue;
      // Whoever raises the epoch also raises the generation afterwards, so the remaining items
      // come round again in a fresh copy.
      if (!store_in_cache(s, item, std::move(frame), epoch_before)) break;
      s.frames_inserted.fetch_add(1);
      // Runs on the decode thread with none of the three locks held, so the callback may call
      // frame_at.
      if (on_frame_ready) on_frame_ready();
    }
    if (hint == TransportHint::Forward || hint == TransportHint::ScrubForward)
      prefetch_ahead(s, work, served_generation);
  }
}

}  // namespace

// Returns an object even when the thread cannot be started. Requests are then accepted but nothing
// fills the cache, so frame_at keeps returning null; has_worker tells the two cases apart.
std::unique_ptr<AsyncFrameSource> AsyncFrameSource::create(core::Time tolerance, std::function<void()> on_frame_ready) {
  std::unique_ptr<AsyncFrameSource> source(new AsyncFrameSource());
  source->shared_ = std::make_shared<Shared>(tolerance);
  auto shared = source->shared_;
  auto started = log::spawn("quarn-decode", [shared, notify = std::move(on_frame_ready)]() mutable {
    decode_worker_loop(shared, std::move(notify));
  });
  if (started) {
    source->worker_ = std::make_unique<Worker>(Worker{std::move(*started)});
  } else {
    log::error(kTarget, "Could not start the decode thread: {}", started.error().message());
  }
  return source;
}

AsyncFrameSource::~AsyncFrameSource() {
  {
    std::lock_guard lock(shared_->request_mutex);
    // Set under the request lock so that it cannot fall between the worker's test and its wait,
    // where the notification would be lost and the join would hang.
    shared_->shutdown = true;
  }
  shared_->wake.notify_all();
  if (worker_ && worker_->thread.joinable()) worker_->thread.join();
}

bool AsyncFrameSource::has_worker() const noexcept { return worker_ != nullptr; }

SharedFrame AsyncFrameSource::frame_at(const FrameRequest& request, core::Time t) {
  Shared& s = *shared_;
  const std::uint64_t now = s.now_us();
  bool changed = false;
  {
    std::unique_lock lock(s.request_mutex);
    auto& lanes = s.requests[request.source_id];
    if (lanes.size() < request.lane + 1u) lanes.resize(request.lane + 1u);
    auto& entry = lanes[request.lane];
    // Asking again for the same time leaves the generation alone; otherwise repainting would keep
    // cancelling the decode it waits for.
    if (!entry || *entry != t) {
      entry = t;
      s.request_generation.fetch_add(1);
      changed = true;
    }
  }
  if (changed) {
    s.request_stamp_us.store(now);
    s.served.store(false);
    s.wake.notify_one();
  }

  std::optional<CachedFrame> cached;
  {
    std::lock_guard lock(s.cache_mutex);
    auto it = s.frame_cache.find(request.source_id);
    if (it != s.frame_cache.end() && request.lane < it->second.size()) cached = it->second[request.lane];
  }
  s.lookups.fetch_add(1);
  if (!cached || !cached->frame) {
    s.misses.fetch_add(1);
    return nullptr;
  }
  // Neither a hit nor a miss, so lookups can exceed the sum of both.
  if (cached->time != t) {
    s.served.store(false);
    return cached->frame;
  }
  s.hits.fetch_add(1);
  if (!s.served.exchange(true)) {
    const std::uint64_t stamp = s.request_stamp_us.load();
    // Another thread may have stamped a newer request after `now` was read; the unsigned
    // difference would then wrap to a huge value.
    const std::uint64_t lat = now > stamp ? now - stamp : 0;
    s.latency_samples.fetch_add(1);
    s.latency_buckets[latency_bucket(lat)].fetch_add(1);
    std::uint64_t seen = s.max_latency_us.load();
    // A failed exchange reloads `seen`, so the loop ends once the value is stored or another
    // thread has stored one at least as large.
    while (lat > seen && !s.max_latency_us.compare_exchange_weak(seen, lat)) {
    }
  }
  return cached->frame;
}

// The requested times have not changed, so two things are needed to get new pictures: the stale
// mark defeats the worker's skip test, and the raised generation starts a round. The epoch goes
// first, to void a decode already running.
void AsyncFrameSource::invalidate_source(const std::string& key) {
  Shared& s = *shared_;
  s.sources_epoch.fetch_add(1);
  {
    std::lock_guard lock(s.cache_mutex);
    if (auto it = s.frame_cache.find(key); it != s.frame_cache.end())
      for (auto& entry : it->second)
        if (entry) entry->stale = true;
  }
  {
    std::lock_guard lock(s.request_mutex);
    s.request_generation.fetch_add(1);
  }
  s.wake.notify_one();
}

std::expected<void, VideoError> AsyncFrameSource::open_source(std::string key, const std::string& path) {
  std::expected<void, VideoError> result;
  {
    auto lock = shared_->ui_lock_pool();
    result = shared_->pool.open_into(key, path);
  }
  // Only after a successful open: a failed one leaves the pool unchanged, so the cached pictures
  // still match it.
  if (result) invalidate_source(key);
  return result;
}

std::expected<void, VideoError> AsyncFrameSource::open_source(std::string key, const std::string& path,
                                                              std::optional<ProxyWindow> window) {
  std::expected<void, VideoError> result;
  {
    auto lock = shared_->ui_lock_pool();
    result = shared_->pool.open_into(key, path);
    // Set under the same lock as the open, so the worker cannot decode from the new file with the
    // old window.
    if (result) shared_->pool.set_proxy_window(key, window);
  }
  if (result) invalidate_source(key);
  return result;
}

std::expected<void, VideoError> AsyncFrameSource::open_source_str(std::string_view key, const std::string& path) {
  return open_source(std::string(key), path);
}

// The worker cannot decode while the returned object holds the lock. The mutex is not recursive,
// so the holding thread must not call other methods here that take the pool.
PoolLock AsyncFrameSource::lock_pool() { return PoolLock(shared_->ui_lock_pool(), shared_->pool); }

bool AsyncFrameSource::has_fallback(std::string_view key) {
  auto lock = shared_->ui_lock_pool();
  return shared_->pool.has_fallback(key);
}

void AsyncFrameSource::remove_fallback(std::string_view key) {
  auto lock = shared_->ui_lock_pool();
  shared_->pool.remove_fallback(key);
}

// Applies from the next decode; cached pictures stay and no round is started.
void AsyncFrameSource::set_proxy_window(std::string_view key, std::optional<ProxyWindow> window) {
  auto lock = shared_->ui_lock_pool();
  shared_->pool.set_proxy_window(key, window);
}

bool AsyncFrameSource::set_frame_index(std::string_view key, std::vector<std::int64_t> pts) {
  auto lock = shared_->ui_lock_pool();
  return shared_->pool.set_frame_index(key, std::move(pts));
}

void AsyncFrameSource::set_decode_cache_budget(std::uint64_t bytes) {
  auto lock = shared_->ui_lock_pool();
  shared_->pool.recent_budget = bytes;
}

namespace {

// Drops the keys outside `keep` and the lanes at or above `lanes` of one table.
template <typename Entry>
void prune_table(std::unordered_map<std::string, std::vector<std::optional<Entry>>>& table,
                 const std::unordered_set<std::string>& keep, std::uint32_t lanes) {
  // erase returns the following entry, so the iterator is advanced by hand only for kept keys.
  for (auto it = table.begin(); it != table.end();) {
    if (!keep.contains(it->first)) {
      it = table.erase(it);
      continue;
    }
    if (it->second.size() > lanes) {
      it->second.resize(lanes);
      it->second.shrink_to_fit();
    }
    ++it;
  }
}

}  // namespace

// Forgets requests and pictures of media not listed and of lanes at or above `lanes`; with 2,
// lanes 0 and 1 remain. In the pool only surplus decoders are closed, while the sources stay
// registered.
void AsyncFrameSource::prune(const std::vector<std::string>& media_ids, std::uint32_t lanes) {
  Shared& s = *shared_;
  const std::unordered_set<std::string> keep(media_ids.begin(), media_ids.end());
  // A decode running now may belong to a pruned entry: the changed epoch makes the
  // worker drop its result instead of caching it again.
  s.sources_epoch.fetch_add(1);
  {
    std::lock_guard lock(s.request_mutex);
    prune_table(s.requests, keep, lanes);
    s.request_generation.fetch_add(1);
  }
  {
    std::lock_guard lock(s.cache_mutex);
    prune_table(s.frame_cache, keep, lanes);
  }
  {
    auto lock = s.ui_lock_pool();
    s.pool.drop_decoders_beyond(lanes);
  }
  s.wake.notify_one();
}

// Does not wake the worker; the new hint counts from its next round.
void AsyncFrameSource::set_transport_hint(TransportHint hint) {
  shared_->transport_hint.store(static_cast<std::uint8_t>(hint));
}

// Each counter is read separately, so totals taken during playback may be slightly out of step.
FrameSourceStats AsyncFrameSource::stats() const {
  const Shared& s = *shared_;
  FrameSourceStats out;
  out.lookups = s.lookups.load();
  out.misses = s.misses.load();
  out.hits = s.hits.load();
  out.latency_samples = s.latency_samples.load();
  for (std::size_t i = 0; i < out.latency_buckets.size(); ++i) out.latency_buckets[i] = s.latency_buckets[i].load();
  out.max_latency_us = s.max_latency_us.load();
  out.aborted_decodes = s.aborted_decodes.load();
  out.frames_inserted = s.frames_inserted.load();
  return out;
}

// frames_inserted is left running, so callers can compare it across resets.
void AsyncFrameSource::reset_perf_counters() {
  Shared& s = *shared_;
  s.lookups.store(0);
  s.misses.store(0);
  s.hits.store(0);
  s.latency_samples.store(0);
  for (auto& bucket : s.latency_buckets) bucket.store(0);
  s.max_latency_us.store(0);
  s.aborted_decodes.store(0);
}

std::uint64_t AsyncFrameSource::frames_inserted() const { return shared_->frames_inserted.load(); }

}  // namespace quarn::video
