/*
 * Transcribes only the stretches that speech_chunks picks out, one engine call for each, and joins
 * the words in region order. Each call sees just its own cut, so its words are retimed against the
 * region before they are appended. A cancel or an engine failure in one region ends the run and
 * discards the words found so far.
 */
#include <algorithm>
#include <limits>

#include "quarn/audio/speech_chunks.hpp"
#include "quarn/transcribe/worker.hpp"

namespace quarn::transcribe {

std::expected<core::Transcript, TranscribeError> transcribe_speech_regions(const std::vector<float>& samples_16k,
                                                                           const audio::SilenceParams& params,
                                                                           Transcriber& engine,
                                                                           const CancelCheck& cancelled,
                                                                           const ProgressFn& progress) {
  const auto regions = audio::speech_chunks(samples_16k, params);
  double total = 0.0;
  for (const auto& r : regions) total += r.duration.as_secs_f64();
  // Keeps the divisions below defined when there is no speech at all.
  total = std::max(total, std::numeric_limits<double>::epsilon());
  const auto report = [&](double fraction) {
    if (progress) progress(static_cast<float>(std::clamp(fraction, 0.0, 1.0)));
  };
  double done = 0.0;
  std::vector<core::Word> words;
  for (const auto& region : regions) {
    if (cancelled && cancelled()) return std::unexpected(TranscribeError::cancelled());
    const auto cut = audio::time_range_to_samples_16k(region, samples_16k);
    if (cut.empty()) continue;
    const double length = region.duration.as_secs_f64();
    // The engine's own fraction is weighted by the region's length: with regions of 2 and 6
    // seconds, halfway through the second is (2 + 0.5 * 6) / 8 = 0.625.
    auto found =
        engine.transcribe(cut, cancelled, [&](float f) { report((done + static_cast<double>(f) * length) / total); });
    if (!found) return std::unexpected(std::move(found.error()));
    auto placed = audio::retime_chunk_words(region, std::move(*found));
    words.insert(words.end(), std::make_move_iterator(placed.begin()), std::make_move_iterator(placed.end()));
    done += length;
    report(done / total);
  }
  return core::Transcript{engine.language(), engine.model_id(), std::move(words)};
}

}  // namespace quarn::transcribe
