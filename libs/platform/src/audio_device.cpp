/*
 * Plays sound through SDL: a stream opens the default output device, and SDL's audio thread then
 * pulls samples from the caller's callback. The host and every stream each take their own
 * reference on SDL's audio subsystem, so either may be destroyed first. A stream is built paused
 * and makes no sound until `start`. Device removal arrives by another path: the event pump hands
 * the event over, and the list of live streams, guarded by a mutex, leads to the error callback.
 */
#include "quarn/platform/audio_device.hpp"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include <SDL.h>

namespace quarn::platform {

namespace {

// SDL takes any buffer size from 64 frames to 8192 (a power of two is not required).
constexpr AudioBufferRange kSdlBufferRange{64, 8192};

// Call it right after the failing SDL call, since a later one may replace the message.
AudioDeviceError sdl_error(std::string_view what) {
  const char* e = SDL_GetError();
  std::string text(what);
  if (e && *e) {
    text += ": ";
    text += e;
  }
  return AudioDeviceError{std::move(text)};
}

}  // namespace

// Kept on the heap so that its address survives a move of the AudioStream: SDL's user data and the
// stream list both hold plain pointers to it.
struct AudioStream::State {
  AudioDataCallback data;
  AudioErrorCallback error;
  SDL_AudioDeviceID device = 0;
  std::size_t sample_bytes = 4;
  std::chrono::nanoseconds ahead{0};  // two device buffers: SDL's and the driver's
  std::uint32_t buffer_frames = 0;
};

namespace {

// Streams whose removal the UI thread's event pump should announce.
std::mutex g_streams_mutex;
// Not owning: the stream's destructor takes its entry out before the state is freed.
std::vector<AudioStream::State*> g_streams;

void register_stream(AudioStream::State* s) {
  const std::lock_guard lock(g_streams_mutex);
  g_streams.push_back(s);
}

void unregister_stream(AudioStream::State* s) {
  const std::lock_guard lock(g_streams_mutex);
  std::erase(g_streams, s);
}

// SDL's C thread: nothing may escape.
void sdl_callback(void* user, Uint8* stream, int len) {
  const AudioInstant now = std::chrono::steady_clock::now();
  auto* s = static_cast<AudioStream::State*>(user);
  const auto bytes = static_cast<std::size_t>(len > 0 ? len : 0);
  try {
    // The count is in samples over all channels, not frames: 4096 bytes of 4-byte samples are 1024
    // samples, or 512 stereo frames. The second time is the estimate of when this buffer is heard.
    s->data(stream, bytes / s->sample_bytes, AudioTimestamps{now, now + s->ahead});
  } catch (...) {
    // Zero bytes are silence in both formats used here, and they cover whatever the callback had
    // already written.
    std::memset(stream, 0, bytes);
  }
}

}  // namespace

// The source gives up its claim, so the subsystem reference is released once.
AudioHost::AudioHost(AudioHost&& other) noexcept : held_(std::exchange(other.held_, false)) {}

AudioHost::~AudioHost() {
  if (held_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

std::expected<AudioHost, AudioDeviceError> AudioHost::open_default() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return std::unexpected(sdl_error("could not start SDL audio"));
  AudioHost host;
  host.held_ = true;
  return host;
}

bool AudioHost::has_default_output_device() const noexcept {
  // -1: the driver cannot list devices, but its default may still open.
  return SDL_GetNumAudioDevices(0) != 0;
}

std::expected<AudioDeviceConfig, AudioDeviceError> AudioHost::default_output_config() const {
  AudioDeviceConfig config;
  config.buffer_range = kSdlBufferRange;
  char* name = nullptr;
  SDL_AudioSpec spec{};
  // When SDL cannot tell, the config keeps its default values, and so does a channel count or rate
  // reported as zero.
  if (SDL_GetDefaultAudioInfo(&name, &spec, 0) == 0) {
    SDL_free(name);
    if (spec.channels > 0) config.channels = spec.channels;
    if (spec.freq > 0) config.sample_rate = static_cast<std::uint32_t>(spec.freq);
    config.sample_type = spec.format == AUDIO_S16SYS   ? AudioSampleType::I16
                         : spec.format == AUDIO_F32SYS ? AudioSampleType::F32
                                                       : AudioSampleType::Other;
  }
  return config;
}

AudioStream::AudioStream(std::unique_ptr<State> state) noexcept : state_(std::move(state)) {}
AudioStream::AudioStream(AudioStream&& other) noexcept = default;

// The order matters: first the stream leaves the list, so no removal event can find it, then the
// device closes, which ends the callbacks. The state is freed after this body, once nothing uses
// it. A moved-from stream has no state and owes nothing.
AudioStream::~AudioStream() {
  if (!state_) return;
  unregister_stream(state_.get());
  SDL_CloseAudioDevice(state_->device);
  // The subsystem reference this stream took.
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

std::expected<AudioStream, AudioDeviceError> AudioStream::build(const AudioHost& /*host*/,
                                                                const AudioStreamConfig& config, AudioDataCallback data,
                                                                AudioErrorCallback error) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return std::unexpected(sdl_error("could not start SDL audio"));
  auto state = std::make_unique<State>();
  state->data = std::move(data);
  state->error = std::move(error);
  // Must agree with `want.format` below, as the callback divides the byte count by it.
  state->sample_bytes = config.format == AudioStreamFormat::I16 ? 2 : 4;

  SDL_AudioSpec want{};
  want.freq = static_cast<int>(config.sample_rate);
  want.format = config.format == AudioStreamFormat::I16 ? AUDIO_S16SYS : AUDIO_F32SYS;
  want.channels = static_cast<Uint8>(std::clamp<std::uint16_t>(config.channels, 1, 255));
  // Capped before the cast, because a larger value would wrap in 16 bits.
  want.samples = static_cast<Uint16>(std::min<std::uint32_t>(config.buffer_frames, 8192));
  want.callback = sdl_callback;
  want.userdata = state.get();
  SDL_AudioSpec have{};
  // No change allowed: SDL converts rate, format and channels to the device's.
  state->device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (state->device == 0) {
    // The message is taken before the subsystem is released, which could change SDL's error text.
    AudioDeviceError e = sdl_error("could not open the output device");
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return std::unexpected(std::move(e));
  }
  state->buffer_frames = have.samples;
  const auto rate = static_cast<std::int64_t>(have.freq > 0 ? have.freq : 48000);
  // For 512 frames at 48000 Hz this is 2 * 512 * 1e9 / 48000, about 21.3 ms. The 64-bit product
  // has ample room, and the fallback rate above avoids dividing by zero.
  state->ahead = std::chrono::nanoseconds(2 * static_cast<std::int64_t>(have.samples) * 1'000'000'000 / rate);
  register_stream(state.get());
  return AudioStream(std::move(state));
}

std::expected<void, AudioDeviceError> AudioStream::start() {
  // SDL_PauseAudioDevice returns nothing, so success is read from the device's status; clearing
  // first keeps an old message out of the error text.
  SDL_ClearError();
  SDL_PauseAudioDevice(state_->device, 0);
  if (SDL_GetAudioDeviceStatus(state_->device) != SDL_AUDIO_PLAYING)
    return std::unexpected(sdl_error("could not start the output stream"));
  return {};
}

std::uint32_t AudioStream::buffer_frames() const noexcept { return state_->buffer_frames; }

void dispatch_audio_device_event(const SDL_Event& event) {
  if (event.type != SDL_AUDIODEVICEREMOVED || event.adevice.iscapture) return;
  // The callback is copied under the lock and called after it is released. It may thus destroy its
  // stream, which locks the same mutex to unregister.
  AudioErrorCallback callback;
  {
    const std::lock_guard lock(g_streams_mutex);
    for (AudioStream::State* s : g_streams) {
      if (s->device == event.adevice.which) callback = s->error;
    }
  }
  if (callback) callback("the audio output device was removed");
}

}  // namespace quarn::platform
