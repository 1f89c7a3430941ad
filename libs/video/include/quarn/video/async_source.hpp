#pragma once

// The preview's frame source: the UI thread asks for a picture per layer and
// repaint and is answered at once from a small cache, while one long-lived thread,
// "quarn-decode", decodes what was asked for and, while the transport moves
// forward, the pictures just ahead.

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/core/value/time.hpp"
#include "quarn/video/frame.hpp"
#include "quarn/video/source_pool.hpp"
#include "quarn/video/video_error.hpp"

namespace quarn::video {

struct CachedFrame {
  SharedFrame frame;
  core::Time time;     // the requested time it was decoded for
  bool stale = false;  // its source was reopened since
};

struct FrameSourceStats {
  std::uint64_t lookups = 0;
  std::uint64_t misses = 0;
  std::uint64_t hits = 0;
  std::uint64_t latency_samples = 0;
  std::array<std::uint64_t, 7> latency_buckets{};
  std::uint64_t max_latency_us = 0;
  std::uint64_t aborted_decodes = 0;
  std::uint64_t frames_inserted = 0;
};

// Bucket of a request-to-picture latency in microseconds (about 1, 2, 4, 8 and 20
// frame periods at 60 Hz).
std::size_t latency_bucket(std::uint64_t lat_us) noexcept;

// The preview pool, held under its lock for direct use.
class PoolLock {
 public:
  PoolLock(std::unique_lock<std::mutex> lock, SourcePool& pool) : lock_(std::move(lock)), pool_(&pool) {}
  SourcePool& pool() const noexcept { return *pool_; }
  SourcePool* operator->() const noexcept { return pool_; }

 private:
  std::unique_lock<std::mutex> lock_;
  SourcePool* pool_;
};

class AsyncFrameSource {
 public:
  // Starts "quarn-decode"; `on_frame_ready` runs on that thread after each new picture.
  static std::unique_ptr<AsyncFrameSource> create(core::Time tolerance, std::function<void()> on_frame_ready);
  ~AsyncFrameSource();
  AsyncFrameSource(const AsyncFrameSource&) = delete;
  AsyncFrameSource& operator=(const AsyncFrameSource&) = delete;

  // Never waits for a decode: the exact picture, the last one decoded for this
  // layer, or none.
  SharedFrame frame_at(const FrameRequest& request, core::Time t);

  [[nodiscard]] std::expected<void, VideoError> open_source(std::string key, const std::string& path);
  std::expected<void, VideoError> open_source_str(std::string_view key, const std::string& path);
  // Opens `path` under `key` and sets the key's proxy window in the same step, so that
  // no picture is decoded from the new file under the old window or the reverse; on
  // error nothing changes.
  [[nodiscard]] std::expected<void, VideoError> open_source(std::string key, const std::string& path,
                                                            std::optional<ProxyWindow> window);

  PoolLock lock_pool();
  bool has_fallback(std::string_view key);
  void remove_fallback(std::string_view key);
  void set_proxy_window(std::string_view key, std::optional<ProxyWindow> window);
  bool set_frame_index(std::string_view key, std::vector<std::int64_t> pts);
  void set_decode_cache_budget(std::uint64_t bytes);

  // When the document changes: forgets the requests and cached pictures of media
  // not in `media_ids` and of lanes at or above `lanes` (the number of video
  // tracks), and closes the decoders of those lanes, so that removed clips and
  // tracks do not keep their pictures alive.
  void prune(const std::vector<std::string>& media_ids, std::uint32_t lanes);

  void set_transport_hint(TransportHint hint);
  FrameSourceStats stats() const;
  // Zeroes every counter but the published one (`frames_inserted`), which the preview
  // compares with the count it last rendered.
  void reset_perf_counters();
  std::uint64_t frames_inserted() const;
  bool has_worker() const noexcept;

  struct Shared;

 private:
  AsyncFrameSource() = default;
  void invalidate_source(const std::string& key);

  std::shared_ptr<Shared> shared_;
  struct Worker;
  std::unique_ptr<Worker> worker_;
};

}  // namespace quarn::video
