// The sound buffers jobs need, and the stretched renders the timeline wants.
#include "quarn/ui/app/audio_buffers.hpp"

#include <cmath>

#include <fmt/core.h>

#include "quarn/audio/clip_audio.hpp"
#include "quarn/platform/fnv.hpp"
#include "quarn/ui/app/app.hpp"
#include "quarn/ui/app/proxies.hpp"

namespace quarn::ui {

// Both kinds of buffer end up in one map; where a key occurs in both, the stretched render
// replaces the plain one.
audio::AudioBufferMap sequence_cache_snapshot(const MediaState& media) {
  audio::AudioBufferMap map = media.pcm;
  for (const auto& [key, buffer] : media.stretched_pcm) map[key] = buffer;
  return map;
}

std::string stretch_key_hash(std::string_view stretch_key) {
  // Only the low 24 bits are kept and padded with zeros, so the result is always six hex digits: a
  // hash ending in 00002a gives "00002a".
  return fmt::format("{:06x}", platform::fnv1a64(stretch_key) & 0xffffffull);
}

StretchPaths stretch_cache_paths(const std::filesystem::path& folder, std::string_view media_key,
                                 std::string_view stretch_key) {
  const std::string hash = stretch_key_hash(stretch_key);
  return {folder / fmt::format("{}-stretch-{}.pcm", media_key, hash),
          folder / fmt::format("{}-stretch-{}.pcm.json", media_key, hash)};
}

std::expected<StretchPaths, ingest::CacheKeyError> export_cache_paths(const std::filesystem::path& source,
                                                                      std::string_view stretch_key) {
  auto base = ingest::cache_entry_base(source);
  if (!base) return std::unexpected(base.error());
  return stretch_cache_paths(base->root, base->key, stretch_key);
}

// Requests are held by stretch key, so clips that share a key lead to one request, the last
// clip's. A clip that fails a check below is left out without an error.
std::map<std::string, StretchRequest> wanted_stretches(const core::Project& project, const core::Sequence* seq,
                                                       const MediaState& media) {
  std::map<std::string, StretchRequest> wanted;
  if (seq == nullptr) return wanted;
  for (const core::Track& track : seq->tracks) {
    if (track.kind != core::TrackKind::Audio) continue;
    for (const core::Clip& clip : track.clips) {
      const core::MediaContent* m = clip.media();
      if (m == nullptr) continue;
      auto key = audio::stretch_key(clip, core::kMixSampleRate);
      if (!key) continue;
      const core::MediaItem* item = project.media_bin.get(m->source_id);
      if (item == nullptr || !media.open_sources.contains(item->file_path)) continue;
      const auto pcm = media.pcm.find(m->source_id);
      // The request carries the decoded sound itself, so a source whose entry is absent or null
      // has to wait for a later call.
      if (pcm == media.pcm.end() || !pcm->second) continue;
      const std::uint64_t length = clip.timeline_sample_count(core::kMixSampleRate);
      // Two bytes a sample, multiplied in 128 bits so that a very long clip cannot wrap round and
      // slip under the limit. The limit is 512 MiB: in stereo 134,217,728 frames still pass and
      // one more does not.
      const unsigned __int128 bytes = static_cast<unsigned __int128>(length) * pcm->second->channels() * 2u;
      if (bytes > 536'870'912u) continue;
      auto paths = export_cache_paths(item->file_path, *key);
      if (!paths) continue;
      wanted[*key] = StretchRequest{
          .pcm = pcm->second,
          .pcm_path = paths->pcm,
          .json_path = paths->json,
          .src_in_sample = m->src_in.to_samples_floor(core::kMixSampleRate),
          .src_out_sample = m->src_out.to_samples_floor(core::kMixSampleRate),
          .length_samples = length,
          .source_path = item->file_path,
      };
    }
  }
  return wanted;
}

void retain_wanted(std::set<std::string>& keys, const std::set<std::string>& wanted) {
  std::erase_if(keys, [&](const std::string& k) { return !wanted.contains(k); });
}

std::unordered_map<std::string, float> gain_map_from_db(std::span<const std::pair<std::string, float>> gains) {
  std::unordered_map<std::string, float> map;
  // Decibels to linear amplitude: 0 dB gives 1, -20 dB gives 0.1. For a repeated id the last gain
  // counts.
  for (const auto& [id, db] : gains) map[id] = std::pow(10.0f, db / 20.0f);
  return map;
}

void cancel_proxy_jobs(JobState& jobs) {
  auto running = std::move(jobs.proxies);
  // A moved-from container has no promised content, so it is emptied explicitly.
  jobs.proxies.clear();
  auto cancelled = std::move(jobs.cancelled_proxies);
  jobs.cancelled_proxies.clear();
  // All are flagged before the first wait, so the jobs wind down side by side and not one after
  // another.
  for (auto& [key, job] : running) job.cancel.cancel();
  // Each kills its ffmpeg at its next look at the flag; none may outlive the App.
  for (auto& [key, job] : running) job.worker.wait_and_drop();
  // These were flagged when they were put on this list, so only the wait is left.
  for (ProxyJob& job : cancelled) job.worker.wait_and_drop();
}

}  // namespace quarn::ui
