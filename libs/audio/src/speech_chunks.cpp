/*
 * Cuts speech samples into chunks at pauses and maps words timed within a chunk back to the full
 * recording. speech_chunks finds the ranges, time_range_to_samples_16k extracts the samples of
 * one, and retime_chunk_words shifts its words afterwards.
 */
#include "quarn/audio/speech_chunks.hpp"

#include <algorithm>

#include "quarn/audio/silence.hpp"

namespace quarn::audio {

namespace {
constexpr size_t kPushBlock = 16384;
}

std::vector<core::TimeRange> speech_chunks(const std::vector<float>& samples, const SilenceParams& params) {
  SilenceDetector detector(kSpeechRate, 1, params);
  for (size_t i = 0; i < samples.size(); i += kPushBlock) {
    detector.push(samples.data() + i, std::min(kPushBlock, samples.size() - i));
  }
  const SilenceAnalysis analysis = std::move(detector).finish(kSpeechRate, params);

  std::vector<core::TimeRange> chunks;
  for (const SilenceSpan& speech : analysis.sound) {
    const core::TimeRange candidate = core::TimeRange::from_start_end(speech.start, speech.end);
    if (chunks.empty()) {
      chunks.push_back(candidate);
      continue;
    }
    core::TimeRange& last = chunks.back();
    const core::Time gap = speech.start - last.end();
    const core::Time joined = speech.end - last.start;
    // With max_gap 1 s and max_chunk 30 s, speech at 20.5 to 28 s joins a chunk of 0 to 20 s, but
    // speech at 28.5 to 31 s starts a new one. A single region longer than max_chunk is kept
    // whole.
    if (gap <= params.max_gap && joined <= params.max_chunk) {
      last = core::TimeRange::from_start_end(last.start, speech.end);
    } else {
      chunks.push_back(candidate);
    }
  }
  return chunks;
}

std::vector<float> time_range_to_samples_16k(const core::TimeRange& chunk, const std::vector<float>& samples) {
  const uint64_t n = samples.size();
  const uint64_t a = std::min(chunk.start.to_samples_floor(kSpeechRate), n);
  // Clamping to a and n yields an empty vector for a chunk beyond the samples.
  const uint64_t b = std::clamp(chunk.end().to_samples_floor(kSpeechRate), a, n);
  return std::vector<float>(samples.begin() + static_cast<std::ptrdiff_t>(a),
                            samples.begin() + static_cast<std::ptrdiff_t>(b));
}

// For a chunk of 10 to 15 s, a word at 4.5 to 5.5 becomes 14.5 to 15, while one starting at 5.2 is
// dropped.
std::vector<core::Word> retime_chunk_words(const core::TimeRange& chunk, std::vector<core::Word> words) {
  const core::Time s = chunk.start;
  const core::Time e = chunk.end();
  std::erase_if(words, [&](core::Word& w) {
    const core::Time start = s + w.range.start;
    core::Time end = s + w.range.end();
    if (e < end) end = e;
    if (start < end && start < e) {
      w.range = core::TimeRange::create(start, end - start);
      return false;
    }
    return true;
  });
  return words;
}

}  // namespace quarn::audio
