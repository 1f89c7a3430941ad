#pragma once
// Parameters shared by the silence analysis, ducking and the speech chunking of
// transcription. Millisecond lengths become frame counts at the detector's rate.

#include <cstdint>

#include "quarn/core/value/time.hpp"

namespace quarn::audio {

struct SilenceParams {
  float threshold_db = -35.0f;
  float hysteresis_db = 4.0f;
  uint32_t window_ms = 20;
  uint32_t hop_ms = 10;
  uint32_t min_silence_ms = 250;
  uint32_t min_speech_ms = 100;
  uint32_t pad_head_ms = 50;
  uint32_t pad_tail_ms = 80;
  core::Time max_chunk = core::Time::create(28, 1);
  core::Time max_gap = core::Time::create(1, 4);
};

}  // namespace quarn::audio
