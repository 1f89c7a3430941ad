/*
 * Holds opened media by key and decodes the picture for a requested time and lane. A key can have
 * a main source, a fallback and a proxy window; decode_frame_at uses the window to pick between
 * the two sources. Each source carries a list of decoders indexed by lane, with slot 0 filled on
 * opening and the others on first use. The methods take no lock, so threads sharing a pool must
 * hold one around each call.
 */
#include "quarn/video/source_pool.hpp"

#include <algorithm>
#include <chrono>
#include <numeric>

namespace quarn::video {

SourcePool::SourcePool(core::Time tol) : tolerance(tol) {}

std::expected<PoolSource, VideoError> SourcePool::open_media_source(const std::string& path) const {
  auto decoder = MediaSource::open_input(path, threading);
  if (!decoder) return std::unexpected(decoder.error());
  PoolSource source;
  source.path = path;
  source.decoders.emplace_back(std::move(*decoder));
  return source;
}

// The new source is opened before the map is touched, so a failure leaves the old one in place.
// Success replaces the whole entry, including its lane decoders and frame index, so an index must
// be set again after reopening.
std::expected<void, VideoError> SourcePool::open_into(std::string key, const std::string& path) {
  auto source = open_media_source(path);
  if (!source) return std::unexpected(source.error());
  sources_.insert_or_assign(std::move(key), std::move(*source));
  return {};
}

std::expected<void, VideoError> SourcePool::open_keyed(std::string_view key, const std::string& path) {
  return open_into(std::string(key), path);
}

std::expected<void, VideoError> SourcePool::open_with_key_str(std::string_view key, const std::string& path) {
  auto source = open_media_source(path);
  if (!source) return std::unexpected(source.error());
  fallbacks_.insert_or_assign(std::string(key), std::move(*source));
  return {};
}

bool SourcePool::set_frame_index(std::string_view key, std::vector<std::int64_t> pts) {
  auto it = sources_.find(std::string(key));
  if (it == sources_.end()) return false;
  // Indexes are stored in decoding order; the search needs presentation order.
  std::sort(pts.begin(), pts.end());
  // unique only drops neighbours, so it relies on the sort: 0, 1024, 512, 512 ends up as 0, 512,
  // 1024.
  pts.erase(std::unique(pts.begin(), pts.end()), pts.end());
  it->second.frame_index = std::make_shared<const std::vector<std::int64_t>>(std::move(pts));
  return true;
}

void SourcePool::set_proxy_window(std::string_view key, std::optional<ProxyWindow> window) {
  if (window)
    proxy_windows_.insert_or_assign(std::string(key), *window);
  else
    proxy_windows_.erase(std::string(key));
}

void SourcePool::remove_fallback(std::string_view key) { fallbacks_.erase(std::string(key)); }

void SourcePool::drop_decoders_beyond(std::uint32_t lanes) {
  // At least one decoder is kept even for 0 lanes, since slot 0 stands in for lanes that have
  // none.
  const std::size_t keep = std::clamp<std::size_t>(lanes, 1, kMaxDecodersPerSource);
  for (auto* map : {&sources_, &fallbacks_})
    for (auto& [key, source] : *map)
      if (source.decoders.size() > keep) source.decoders.resize(keep);
}

bool SourcePool::has_fallback(std::string_view key) const { return fallbacks_.contains(std::string(key)); }

const PoolSource* SourcePool::source(std::string_view key) const {
  auto it = sources_.find(std::string(key));
  return it == sources_.end() ? nullptr : &it->second;
}

const PoolSource* SourcePool::fallback(std::string_view key) const {
  auto it = fallbacks_.find(std::string(key));
  return it == fallbacks_.end() ? nullptr : &it->second;
}

std::optional<core::Time> SourcePool::frame_duration_of(std::string_view key) const {
  const PoolSource* s = source(key);
  if (!s || s->decoders.empty() || !s->decoders[0]) return std::nullopt;
  const MediaDecoder& d = *s->decoders[0];
  const TimeBase tb = d.time_base();
  if (d.frame_step() <= 0 || tb.den <= 0) return std::nullopt;
  // The product is formed in 128 bits so that it can't overflow before the range check. A step of
  // 512 at 1/12800 gives 512/12800, which is 1/25 s.
  const __int128 num = __int128(d.frame_step()) * std::max(tb.num, 1);
  if (num > std::numeric_limits<std::int64_t>::max()) return std::nullopt;
  return core::Time::create(static_cast<std::int64_t>(num), static_cast<std::uint32_t>(tb.den));
}

// Returns null when no source or decoder can serve the request. Opening a lane's decoder counts
// towards decode_seconds, as the clock starts first and every return is preceded by account_time.
SharedFrame SourcePool::decode_frame_at(const FrameRequest& request, core::Time t, const AbortCheck& should_abort) {
  const auto started = std::chrono::steady_clock::now();
  auto account_time = [&] {
    const auto elapsed = std::chrono::steady_clock::now() - started;
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - secs);
    decode_seconds += static_cast<double>(secs.count()) + static_cast<double>(nanos.count()) / 1e9;
  };

  DecodeOptions options;
  options.threading = threading;
  options.tolerance = tolerance;
  options.recent_budget = recent_budget;
  options.reverse = hint == TransportHint::Reverse;
  options.skip_nonref = !options.reverse;

  const std::string key = request.source_id;
  PoolSource* chosen = nullptr;
  // Inside the window, both ends included, the main source is read at a shifted time: with a
  // window of 10 to 20 and an offset of 10, t = 12 reads 2. Outside it the fallback is preferred
  // and t stays unshifted. Without a window the fallback is never consulted.
  if (auto w = proxy_windows_.find(key); w != proxy_windows_.end()) {
    if (w->second.start <= t && t <= w->second.end) {
      t = t - w->second.offset;
      if (auto it = sources_.find(key); it != sources_.end()) chosen = &it->second;
    } else if (auto fb = fallbacks_.find(key); fb != fallbacks_.end()) {
      chosen = &fb->second;
    } else if (auto it = sources_.find(key); it != sources_.end()) {
      chosen = &it->second;
    }
  } else if (auto it = sources_.find(key); it != sources_.end()) {
    chosen = &it->second;
  }
  if (!chosen) {
    account_time();
    return nullptr;
  }

  // Lanes past the limit share the last slot. Growing the list may leave empty slots in between:
  // lane 2 on a new source gives three slots with slot 1 empty. A slot whose open failed stays
  // empty, so the next request tries again.
  const std::size_t index = std::min<std::size_t>(request.lane, kMaxDecodersPerSource - 1);
  if (chosen->decoders.size() < index + 1) chosen->decoders.resize(index + 1);
  if (!chosen->decoders[index]) {
    // A lane whose decoder cannot be opened is served by decoder 0.
    if (auto opened = MediaSource::open_input(chosen->path, threading))
      chosen->decoders[index].emplace(std::move(*opened));
  }
  MediaDecoder* decoder = chosen->decoders[index] ? &*chosen->decoders[index] : nullptr;
  if (!decoder && chosen->decoders[0]) decoder = &*chosen->decoders[0];
  if (!decoder) {
    account_time();
    return nullptr;
  }

  const std::vector<std::int64_t>* frame_index = chosen->frame_index.get();
  DecodeOutcome outcome = decoder->decode_until(frame_index, t, should_abort, options);
  frames_decoded += outcome.frames_decoded;
  // The second pass decodes for the same t with no frames skipped, and the work of both passes is
  // counted.
  if (outcome.retry_without_skipping) {
    options.skip_nonref = false;
    outcome = decoder->decode_until(frame_index, t, should_abort, options);
    frames_decoded += outcome.frames_decoded;
  }
  account_time();
  // The frame is a member of a local, which a plain return would copy, so the move is spelled out.
  return std::move(outcome.frame);
}

// Never aborts, but the pool's tolerance and transport hint still apply.
SharedFrame SourcePool::decode_frame_exact(const FrameRequest& request, core::Time t) {
  return decode_frame_at(request, t, [] { return false; });
}

}  // namespace quarn::video
