#pragma once
// The audio output as the frame loop reaches it. The device itself (SDL's audio on
// its own callback thread) lives behind this seam; with none open the transport
// runs on wall time.

#include <chrono>
#include <cstdint>
#include <memory>

#include "quarn/audio/buffer.hpp"
#include "quarn/audio/mix_plan.hpp"

namespace quarn::ui {

struct Editor;

struct AudioOutputStats {
  std::uint64_t callbacks = 0;
  std::uint64_t late_callbacks = 0;
  std::uint64_t longest_callback_us = 0;
  std::uint64_t position = 0;        // played samples at 48,000 Hz
  std::uint64_t latency_frames = 0;  // at 48,000 Hz
  // The position moves a device block at a time; between blocks the heard position
  // runs on from here.
  std::chrono::steady_clock::time_point position_moved;
  std::uint64_t block_frames = 0;
};

// Every call is safe on the UI thread while the device thread runs.
class AudioOutputPort {
 public:
  virtual ~AudioOutputPort() = default;
  virtual void play() = 0;
  virtual void pause() = 0;
  virtual void seek(std::uint64_t sample_48k) = 0;
  [[nodiscard]] virtual bool is_active() const = 0;
  [[nodiscard]] virtual AudioOutputStats stats() const = 0;
  [[nodiscard]] virtual std::uint64_t channels() const = 0;
  // Swaps the plan in for the callback thread; the old one is retired on the UI thread.
  virtual void install_mix_plan(std::shared_ptr<audio::MixPlan> plan) = 0;
  virtual void install_buffers(std::shared_ptr<const audio::AudioBufferMap> buffers) = 0;
  // Scrub mode: while the playhead is dragged the output plays short grains around
  // the target at the drag's speed. An output without it ignores these.
  virtual void set_scrub(bool /*on*/) {}
  [[nodiscard]] virtual bool is_scrubbing() const { return false; }
  virtual void scrub_to(std::uint64_t /*sample_48k*/, double /*rate*/) {}
};

inline void audio_output_play(AudioOutputPort& out) { out.play(); }
inline void audio_output_pause(AudioOutputPort& out) { out.pause(); }
inline void audio_output_seek(AudioOutputPort& out, std::uint64_t sample) { out.seek(sample); }
inline bool audio_output_is_active(const AudioOutputPort& out) { return out.is_active(); }
inline AudioOutputStats audio_output_stats(const AudioOutputPort& out) { return out.stats(); }
inline void audio_output_scrub(AudioOutputPort& out, bool on) { out.set_scrub(on); }
inline bool audio_output_is_scrubbing(const AudioOutputPort& out) { return out.is_scrubbing(); }
inline void audio_output_scrub_target(AudioOutputPort& out, std::uint64_t sample, double rate) {
  out.scrub_to(sample, rate);
}
inline void audio_output_mix_handle(AudioOutputPort& out, std::shared_ptr<audio::MixPlan> plan) {
  out.install_mix_plan(std::move(plan));
}

// Opens the output when none is open and installs the active sequence's plan. This
// build has no device layer yet, so nothing opens (audio_output_open.cpp).
void ensure_audio_output(Editor& app);

}  // namespace quarn::ui
