/*
 * Splits audio into silent and sounding spans by loudness. Each push reduces frames to energies
 * and emits a level for each complete window; finish measures the rest and turns the levels into
 * padded, merged regions. Only energies that later windows need are kept, so long input can be fed
 * in blocks. detect_sequence_silence does this for a whole mix.
 */
#include "quarn/audio/silence.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "quarn/audio/mixer.hpp"

namespace quarn::audio {

// Rounds down; 20 ms at 48000 gives 960 frames. The product is taken in 64 bits.
uint64_t ms_to_frames(uint32_t rate, uint32_t ms) noexcept {
  return static_cast<uint64_t>(rate) * static_cast<uint64_t>(ms) / 1000u;
}

// Window and hop are at least one frame: a zero hop would keep emit from advancing.
SilenceDetector::SilenceDetector(uint32_t sample_rate, size_t channels, const SilenceParams& params)
    : channels_(channels == 0 ? 1 : channels),
      window_(std::max<uint64_t>(1, ms_to_frames(sample_rate, params.window_ms))),
      hop_(std::max<uint64_t>(1, ms_to_frames(sample_rate, params.hop_ms))) {}

// count is in samples, not frames, and an incomplete last frame is ignored.
void SilenceDetector::push(const float* samples, size_t count) {
  const size_t frames = count / channels_;
  for (size_t f = 0; f < frames; ++f) {
    float e = 0.0f;
    for (size_t c = 0; c < channels_; ++c) {
      const float x = samples[f * channels_ + c];
      e += x * x;
    }
    energies_.push_back(e);
  }
  total_ += frames;
  emit(false);
}

void SilenceDetector::emit(bool at_end) {
  while (next_start_ < total_) {
    const uint64_t end = std::min(next_start_ + window_, total_);
    // A window that runs past the data waits for the next push; at the end it is measured over the
    // frames it has.
    if (!at_end && next_start_ + window_ > total_) break;
    const uint64_t frames = end - next_start_;
    float level = -100.0f;
    if (frames > 0) {
      float sum = 0.0f;
      const size_t first = static_cast<size_t>(next_start_ - buffer_start_);
      for (uint64_t i = 0; i < frames; ++i) sum += energies_[first + static_cast<size_t>(i)];
      const double mean = static_cast<double>(sum) / static_cast<double>(channels_ * frames);
      const double rms = std::sqrt(mean);
      // The floor of -100 dB also avoids taking the logarithm of zero. An rms of 0.1 gives -20 dB.
      if (rms > 1e-5) level = 20.0f * std::log10(static_cast<float>(rms));
    }
    levels_.push_back(level);
    next_start_ += hop_;
    // With a hop longer than the window, next_start_ can pass the buffered data, so the drop is
    // capped.
    const uint64_t drop = std::min<uint64_t>(next_start_ - buffer_start_, energies_.size());
    energies_.erase(energies_.begin(), energies_.begin() + static_cast<std::ptrdiff_t>(drop));
    buffer_start_ += drop;
  }
}

// Consumes the detector. The rate must match the one given to the constructor, since hop_ was
// derived from that.
SilenceAnalysis SilenceDetector::finish(uint32_t sample_rate, const SilenceParams& params) && {
  emit(true);
  SilenceAnalysis out;
  if (levels_.empty() || sample_rate == 0) return out;

  const uint64_t n = total_;
  const uint64_t min_silence = ms_to_frames(sample_rate, params.min_silence_ms);
  const uint64_t min_sound = ms_to_frames(sample_rate, params.min_speech_ms);
  const uint64_t head = ms_to_frames(sample_rate, params.pad_head_ms);
  const uint64_t tail = ms_to_frames(sample_rate, params.pad_tail_ms);
  // Two limits stop flicker near the threshold: at -40 dB with 6 dB hysteresis, sound starts at
  // -37 and ends below -43.
  const float up = params.threshold_db + params.hysteresis_db / 2.0f;
  const float down = params.threshold_db - params.hysteresis_db / 2.0f;

  struct Run {
    uint64_t start, end;
  };
  std::vector<Run> regions;
  // Length is tested before padding, so padding cannot rescue a short click. With min_silence 500,
  // a run padded to start at 1300 joins a region ending at 1000.
  auto keep_run = [&](uint64_t start, uint64_t end) {
    if (end - start < min_sound) return;
    const uint64_t s = start > head ? start - head : 0;
    const uint64_t e = std::min(n, end + tail);
    if (regions.empty() || (regions.back().end < s && s - regions.back().end >= min_silence)) {
      regions.push_back({s, e});
    } else {
      regions.back().end = std::max(regions.back().end, e);
    }
  };

  bool sound = false;
  uint64_t run_start = 0;
  for (size_t i = 0; i < levels_.size(); ++i) {
    const float l = levels_[i];
    bool next = sound;
    if (!std::isnan(l)) next = sound ? !(l < down) : (l >= up);
    const uint64_t frame = static_cast<uint64_t>(i) * hop_;
    if (next && !sound) run_start = frame;
    if (!next && sound) keep_run(run_start, frame);
    sound = next;
  }
  if (sound) keep_run(run_start, n);

  auto span = [&](uint64_t a, uint64_t b) {
    return SilenceSpan{core::Time::create(static_cast<int64_t>(a), sample_rate),
                       core::Time::create(static_cast<int64_t>(b), sample_rate), a, b};
  };
  // Silence is what lies between regions; a shorter gap at either end goes into neither list.
  uint64_t prev = 0;
  for (const Run& r : regions) {
    if (r.start > prev && r.start - prev >= min_silence) out.silence.push_back(span(prev, r.start));
    out.sound.push_back(span(r.start, r.end));
    prev = r.end;
  }
  if (n > prev && n - prev >= min_silence) out.silence.push_back(span(prev, n));
  return out;
}

SilenceAnalysis detect_sequence_silence(std::span<const MixSegment> segments, const AudioBufferMap& buffers,
                                        uint64_t total_samples, const SilenceParams& params) {
  constexpr uint32_t kRate = core::kMixSampleRate;
  constexpr size_t kBlock = 4096;
  SilenceDetector detector(kRate, 1, params);
  std::vector<float> scratch(kBlock, 0.0f);
  // 10000 samples are rendered as blocks of 4096, 4096 and 1808; windows may cross block borders.
  for (uint64_t position = 0; position < total_samples; position += kBlock) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(kBlock, total_samples - position));
    Mixer::render_block(segments, buffers, position, scratch.data(), n, 1);
    detector.push(scratch.data(), n);
  }
  return std::move(detector).finish(kRate, params);
}

}  // namespace quarn::audio
