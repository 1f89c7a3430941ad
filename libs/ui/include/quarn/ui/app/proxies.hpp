#pragma once
// Proxies of the sources the project plays: which chunks each needs and how coarse they
// may be, which one to make next (one job in the whole program, nearest the playhead
// first), the files found again from earlier runs, and switching the preview of a
// source to the finished (or still growing) chunk under the playhead. All of it runs
// on the UI thread; only `generate_proxy_job` runs on the job's thread.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "quarn/core/document/project.hpp"
#include "quarn/core/settings/settings.hpp"
#include "quarn/core/value/time.hpp"
#include "quarn/encode/proxy_transcode.hpp"
#include "quarn/ui/app/jobs.hpp"

namespace quarn::core {
struct EditorState;
}  // namespace quarn::core

namespace quarn::ui {

struct DecodingState;
struct Editor;
struct MediaState;
struct JobState;

// A chunk's index to the coarsest decimation its clips may use.
using ProxyNeeds = std::map<std::int64_t, std::uint32_t>;

// No source is planned past this many chunks: a project file's absurd in and out
// points (or duration) must not make the frame loop walk billions of chunks.
inline constexpr std::int64_t kMaxProxyChunksPerSource = 10'000;

// The value in seconds truncated; negative and NaN give 0, saturating at the 64-bit limit.
[[nodiscard]] std::int64_t whole_seconds(core::Time t) noexcept;
// The chunk of a source time: whole seconds of max(t, 0) divided by the chunk length.
[[nodiscard]] std::int64_t proxy_chunk_at(core::Time t, std::int64_t chunk_secs) noexcept;
// 1 below the threshold (taken as at least 1), else the largest power of two not above
// the speed; a speed that is not finite and positive counts as 1, others are clamped
// to [0.01, 100].
[[nodiscard]] std::uint32_t proxy_decimation_for_speed(float speed, float threshold) noexcept;

// The chunks of a media item that the project's clips play, each at the smallest
// decimation any of them needs; bounded by the item's probed duration.
[[nodiscard]] ProxyNeeds collect_proxy_needs(const core::Project& project,
                                             const core::settings::ProxySettings& settings, std::string_view media_id);
[[nodiscard]] ProxyNeeds collect_proxy_needs(const core::EditorState& edit, const MediaState& media,
                                             std::string_view media_id);

// What the queue weighs for one source.
struct ProxyCandidateSource {
  const ProxyNeeds& needs;
  const std::map<ProxyChunkKey, ReadyProxyChunk>* ready = nullptr;
  std::int64_t current = 0;  // the chunk under the playhead, 0 when none
  std::int64_t last = 0;     // the last chunk the media holds
  std::uint64_t lookahead = 2;
};
struct ProxyChoice {
  std::int64_t chunk = 0;
  std::int64_t score = 0;
  bool at_playhead = false;  // chosen at once
};
// The best chunk of one source that is not ready at least as fine as needed (and for
// which `skip` is false): the current chunk at once; else ahead within the look-ahead
// window by distance, then every other by twice the distance plus 1000 (one more
// behind the playhead).
template <typename Skip>
[[nodiscard]] std::optional<ProxyChoice> best_proxy_chunk(const ProxyCandidateSource& source, Skip&& skip);

// Starts at most one proxy job, when none runs and proxies are on.
void update_proxy_queue(core::EditorState& edit, MediaState& media, JobState& jobs);
// Makes a source with video take part in proxying and finds its proxies on disk.
void register_proxy_source(Editor& app, const std::string& file, const std::string& media_id);
// The preview of the source reads its own file again.
void forget_proxy_state(DecodingState& decoding, MediaState& media, const std::string& media_id);
// Reads `file` under the media id in the decoder again, with its frame index and no
// proxy window; false when it cannot be opened.
bool reopen_original_source(DecodingState& decoding, MediaState& media, const std::string& media_id,
                            const std::string& file);

// The body of a proxy job's thread: the transcode into the part file, published under
// the proxy name; "canceled" for a cancelled job, else the error's text.
[[nodiscard]] ProxyJobResult generate_proxy_job(const std::filesystem::path& file, const std::filesystem::path& proxy,
                                                const encode::ProxySpec& spec, const encode::ProxyRange& range,
                                                const CancelFlag& cancel, encode::ProxyProgress& progress);

// The frame loop's steps (6a-6e): finished jobs, unneeded jobs cancelled, the queue,
// the ready chunk at the playhead, the growing chunk at the playhead.
void collect_finished_proxy_jobs(Editor& app);
void cancel_unneeded_proxy_jobs(Editor& app);
void switch_to_ready_proxies(core::EditorState& edit, DecodingState& decoding, MediaState& media);
void open_partial_proxies(Editor& app, std::chrono::steady_clock::time_point now);
void poll_proxy_jobs_at(Editor& app, std::chrono::steady_clock::time_point now);
// When the application goes: every proxy job cancelled and waited for, results dropped.
void cancel_proxy_jobs(JobState& jobs);
// After the proxy settings got a new quality: running proxy jobs are cancelled and
// forgotten, ready and active proxies dropped, and every proxied source is reopened
// from its original file without proxy state.
void on_proxy_quality_changed(Editor& app);

// Step 11 on a given clock: the wanted stretches, finished jobs, the next job or the
// sweep of stretched files nobody wants.
void poll_stretch_jobs_at(Editor& app, std::chrono::steady_clock::time_point now);

template <typename Skip>
std::optional<ProxyChoice> best_proxy_chunk(const ProxyCandidateSource& source, Skip&& skip) {
  std::uint64_t wanted = 1;
  if (auto it = source.needs.find(source.current); it != source.needs.end() && it->second != 0) wanted = it->second;
  const unsigned __int128 w = static_cast<unsigned __int128>(wanted) * source.lookahead;
  const std::int64_t window = w > static_cast<unsigned __int128>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(w);
  std::optional<ProxyChoice> best;
  for (const auto& [c, d] : source.needs) {
    if (c > source.last) break;
    if (source.ready != nullptr) {
      const std::uint32_t finest = std::max<std::uint32_t>(d, 1);
      const auto from = source.ready->lower_bound(ProxyChunkKey{c, 1});
      if (from != source.ready->end() && from->first.first == c && from->first.second <= finest) continue;
    }
    if (skip(c, d)) continue;
    if (c == source.current) return ProxyChoice{c, 0, true};
    const __int128 delta = static_cast<__int128>(c) - source.current;
    __int128 score = 0;
    if (delta >= 1 && delta <= window) {
      score = delta;
    } else {
      score = 2 * (delta < 0 ? -delta : delta) + 1000 + (delta < 0 ? 1 : 0);
    }
    const std::int64_t s = score > INT64_MAX ? INT64_MAX : static_cast<std::int64_t>(score);
    if (!best || s < best->score) best = ProxyChoice{c, s, false};
  }
  return best;
}

}  // namespace quarn::ui
