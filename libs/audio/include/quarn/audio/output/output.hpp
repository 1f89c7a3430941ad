#pragma once
// Playback of the active sequence on the default output device: the record of
// atomics that the UI thread and the device's callback share (the transport), the
// callback that renders each block, and the stream that calls it. Positions are
// frames of the 48,000 Hz mix.

#include <atomic>
#include <bit>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "quarn/audio/buffer.hpp"
#include "quarn/audio/mix_plan.hpp"
#include "quarn/audio/output/shuttle.hpp"
#include "quarn/audio/swap_slot.hpp"
#include "quarn/platform/audio_device.hpp"

namespace quarn::audio {

inline constexpr std::uint32_t kOutputRate = 48000;
inline constexpr std::uint32_t kOutputBufferFrames = 512;
// Gains at or below this count as silent.
inline constexpr float kOutputSilentGain = 1.1920929e-7f;

using SharedBufferMap = std::shared_ptr<const AudioBufferMap>;

struct OutputShared {
  SwapSlot<MixPlan> mix;
  SwapSlot<SharedBufferMap> buffers;
  std::atomic<std::uint64_t> position{0};
  std::atomic<std::uint64_t> seek_base{0};
  std::atomic<std::uint64_t> latency_frames{0};
  std::atomic<std::uint64_t> shuttle_anchor{0};
  std::atomic<std::uint64_t> shuttle_rate_bits{0};  // f64, never NaN or infinite
  std::atomic<std::uint64_t> callback_count{0};
  std::atomic<std::uint64_t> late_count{0};
  std::atomic<std::uint64_t> worst_callback_us{0};
  // When `position` last moved (steady-clock nanoseconds) and by how many frames: the
  // position advances a block at a time, and a reader extrapolates between blocks.
  std::atomic<std::int64_t> position_moved_ns{0};
  std::atomic<std::uint64_t> block_frames{0};
  std::atomic<std::uint32_t> gain_bits{0};  // f32
  std::atomic<bool> playing{false};
  std::atomic<bool> scrubbing{false};

  [[nodiscard]] double shuttle_rate() const noexcept {
    return std::bit_cast<double>(shuttle_rate_bits.load(std::memory_order_relaxed));
  }
  [[nodiscard]] float gain() const noexcept { return std::bit_cast<float>(gain_bits.load(std::memory_order_relaxed)); }
  void store_gain(float g) noexcept { gain_bits.store(std::bit_cast<std::uint32_t>(g), std::memory_order_relaxed); }
};

struct OutputStatus {
  std::uint64_t callback_count = 0;
  std::uint64_t late_count = 0;
  std::uint64_t worst_callback_us = 0;
  std::uint64_t heard_position = 0;
  std::uint64_t latency_frames = 0;
  std::chrono::steady_clock::time_point position_moved;  // when heard_position last changed
  std::uint64_t block_frames = 0;                        // the last callback's block
};

struct AudioOutputError {
  enum class Kind { NoOutputDevice, DeviceConfig, Stream };
  Kind kind = Kind::NoOutputDevice;
  std::string detail{};  // the device layer's text

  // "No default audio output device available", "Device configuration error: {}",
  // "Audio stream error: {}".
  [[nodiscard]] std::string message() const;
};

// What the data callback keeps between calls; its buffers only grow.
struct CallbackContext {
  ShuttleRenderer shuttle;
  std::vector<float> scratch;  // 16-bit streams render here first
};

// One block of n interleaved samples for c channels at rate r.
void output_callback(OutputShared& shared, float* block, std::size_t n, CallbackContext& context,
                     const platform::AudioTimestamps& when, std::uint32_t rate, std::size_t channels);
// The same for a 16-bit stream: rendered in float, then truncated toward zero from
// the clamped value × 32767 (NaN becomes 0).
void output_callback_i16(OutputShared& shared, std::int16_t* block, std::size_t n, CallbackContext& context,
                         const platform::AudioTimestamps& when, std::uint32_t rate, std::size_t channels);

// 512 frames when the range is known and holds it, else the layer's default (0).
[[nodiscard]] std::uint32_t stream_buffer_frames(const std::optional<platform::AudioBufferRange>& range) noexcept;
[[nodiscard]] platform::AudioStreamFormat stream_format(platform::AudioSampleType type) noexcept;

class AudioOutput {
 public:
  AudioOutput(AudioOutput&&) noexcept = default;
  AudioOutput& operator=(AudioOutput&&) noexcept = default;
  ~AudioOutput();

  // Hands the current plan's filter state and expected position to the new plan,
  // then publishes it.
  void set_mix_plan(MixPlan plan);

  [[nodiscard]] OutputShared& shared() noexcept { return *shared_; }
  [[nodiscard]] const OutputShared& shared() const noexcept { return *shared_; }
  [[nodiscard]] std::uint16_t channels() const noexcept { return channels_; }
  [[nodiscard]] std::uint32_t sample_rate() const noexcept { return sample_rate_; }
  // The device went away (reported through the UI thread's event pump): the owner
  // drops this output and opens the new default.
  [[nodiscard]] bool device_lost() const noexcept { return lost_->load(std::memory_order_acquire); }

 private:
  friend std::expected<AudioOutput, AudioOutputError> open_audio_output(SharedBufferMap buffers);
  AudioOutput() = default;

  std::shared_ptr<OutputShared> shared_;
  std::shared_ptr<std::atomic<bool>> lost_;
  std::unique_ptr<platform::AudioHost> host_;
  std::unique_ptr<platform::AudioStream> stream_;
  std::uint16_t channels_ = 2;
  std::uint32_t sample_rate_ = kOutputRate;
};

[[nodiscard]] std::expected<AudioOutput, AudioOutputError> open_audio_output(SharedBufferMap buffers);

void audio_output_play(AudioOutput& output) noexcept;
void audio_output_pause(AudioOutput& output) noexcept;
void audio_output_seek(AudioOutput& output, std::uint64_t frame) noexcept;
void audio_output_scrub(AudioOutput& output, bool on) noexcept;
void audio_output_set_rate(AudioOutput& output, std::uint64_t anchor, double rate) noexcept;
[[nodiscard]] bool audio_output_is_active(const AudioOutput& output) noexcept;
[[nodiscard]] bool audio_output_is_scrubbing(const AudioOutput& output) noexcept;
[[nodiscard]] OutputStatus audio_output_status(const AudioOutput& output) noexcept;
void audio_output_mix_handle(AudioOutput& output, MixPlan plan);
void install_buffer_map(AudioOutput& output, SharedBufferMap buffers);

// The transport operations on the shared record alone, for the ones above and for
// tests that drive the callback without a device.
void shared_seek(OutputShared& shared, std::uint64_t frame) noexcept;
void shared_scrub(OutputShared& shared, bool on) noexcept;
void shared_set_rate(OutputShared& shared, std::uint64_t anchor, double rate) noexcept;
[[nodiscard]] OutputStatus shared_status(const OutputShared& shared) noexcept;
void shared_set_mix_plan(OutputShared& shared, MixPlan plan);

}  // namespace quarn::audio
