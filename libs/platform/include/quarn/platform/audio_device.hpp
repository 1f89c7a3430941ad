#pragma once
// The audio output layer over SDL2: the default device, its default configuration
// and one output stream whose data callback runs on SDL's audio thread. Streams are
// opened at the rate asked for and SDL converts to whatever the device runs at.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

union SDL_Event;

namespace quarn::platform {

struct AudioDeviceError {
  std::string detail;  // SDL's own words
  [[nodiscard]] std::string message() const { return detail; }
};

enum class AudioSampleType { I16, F32, Other };

struct AudioBufferRange {
  std::uint32_t min_frames = 0;
  std::uint32_t max_frames = 0;
};

struct AudioDeviceConfig {
  std::uint16_t channels = 2;
  std::uint32_t sample_rate = 48000;
  AudioSampleType sample_type = AudioSampleType::F32;
  std::optional<AudioBufferRange> buffer_range;  // unknown when absent
};

// The stream's own sample type: what the callback's block holds.
enum class AudioStreamFormat { I16, F32 };

struct AudioStreamConfig {
  std::uint16_t channels = 2;
  std::uint32_t sample_rate = 48000;
  std::uint32_t buffer_frames = 0;  // 0: the layer's default
  AudioStreamFormat format = AudioStreamFormat::F32;
};

using AudioInstant = std::chrono::steady_clock::time_point;

struct AudioTimestamps {
  AudioInstant callback;
  AudioInstant playback;  // when the block's first frame will be heard
};

// data: `samples` interleaved values of the stream's format.
using AudioDataCallback = std::function<void(void* data, std::size_t samples, const AudioTimestamps& when)>;
using AudioErrorCallback = std::function<void(std::string_view error)>;

// The default host: SDL's audio subsystem, held while the value lives.
class AudioHost {
 public:
  [[nodiscard]] static std::expected<AudioHost, AudioDeviceError> open_default();
  AudioHost(AudioHost&& other) noexcept;
  AudioHost& operator=(AudioHost&&) = delete;
  AudioHost(const AudioHost&) = delete;
  AudioHost& operator=(const AudioHost&) = delete;
  ~AudioHost();

  [[nodiscard]] bool has_default_output_device() const noexcept;
  // SDL's default device format; 48,000 Hz stereo float when SDL cannot tell. The
  // buffer range is what SDL accepts: 64 to 8192 frames.
  [[nodiscard]] std::expected<AudioDeviceConfig, AudioDeviceError> default_output_config() const;

 private:
  AudioHost() = default;
  bool held_ = false;
};

class AudioStream {
 public:
  // Builds the stream paused. The data callback may throw: the block is then silent.
  [[nodiscard]] static std::expected<AudioStream, AudioDeviceError> build(const AudioHost& host,
                                                                          const AudioStreamConfig& config,
                                                                          AudioDataCallback data,
                                                                          AudioErrorCallback error);
  AudioStream(AudioStream&& other) noexcept;
  AudioStream& operator=(AudioStream&&) = delete;
  AudioStream(const AudioStream&) = delete;
  AudioStream& operator=(const AudioStream&) = delete;
  ~AudioStream();

  [[nodiscard]] std::expected<void, AudioDeviceError> start();
  // Frames per callback as SDL granted them.
  [[nodiscard]] std::uint32_t buffer_frames() const noexcept;

  struct State;

 private:
  explicit AudioStream(std::unique_ptr<State> state) noexcept;
  std::unique_ptr<State> state_;
};

// For the UI thread's event pump: a removed output device reaches the error
// callback of the stream that played on it.
void dispatch_audio_device_event(const SDL_Event& event);

}  // namespace quarn::platform
