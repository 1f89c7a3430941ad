#pragma once
// Cutting a source's 16 kHz mono audio into speech chunks for the recogniser, and
// moving the recognised words from chunk time back to source time.

#include <vector>

#include "quarn/audio/silence_params.hpp"
#include "quarn/core/document/transcript.hpp"
#include "quarn/core/value/time.hpp"

namespace quarn::audio {

inline constexpr uint32_t kSpeechRate = 16000;

// Speech ranges of the silence detector, neighbours joined while the pause is at most
// max_gap and the joined chunk at most max_chunk.
std::vector<core::TimeRange> speech_chunks(const std::vector<float>& samples_16k, const SilenceParams& params);

// A copy of the samples the chunk covers, both ends clamped to the samples.
std::vector<float> time_range_to_samples_16k(const core::TimeRange& chunk, const std::vector<float>& samples_16k);

// Words shifted by the chunk start and cut at its end; words left empty are dropped.
std::vector<core::Word> retime_chunk_words(const core::TimeRange& chunk, std::vector<core::Word> words);

}  // namespace quarn::audio
