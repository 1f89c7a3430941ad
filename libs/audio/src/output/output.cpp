/*
 * Opens the default audio device and provides the controls for playback. The controls and the
 * device callback share one OutputShared record: play, seek, scrub and rate changes store atomics
 * that the callback reads, while mix plans and buffer maps are published as whole new objects. In
 * turn the callback advances the position, and shared_status reports it less the output latency.
 */
#include "quarn/audio/output/output.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "quarn/audio/denormals.hpp"
#include "quarn/audio/graph.hpp"
#include "quarn/log/log.hpp"

namespace quarn::audio {

namespace {

constexpr std::string_view kTarget = "quarn_audio::output";
// SDL never asks for more than this in one callback.
constexpr std::size_t kMaxBlockFrames = 8192;

// The rendered position runs ahead of the speaker by the latency, which is taken off here without
// going below 0. seek_base is a floor: right after a seek to 48,000 with a latency of 1,000 the
// result is 48,000, not 47,000.
std::uint64_t heard_position(const OutputShared& shared) noexcept {
  const std::uint64_t position = shared.position.load();
  const std::uint64_t latency = shared.latency_frames.load();
  const std::uint64_t played = position > latency ? position - latency : 0;
  return std::max(played, shared.seek_base.load());
}

}  // namespace

std::string AudioOutputError::message() const {
  switch (kind) {
    case Kind::NoOutputDevice: return "No default audio output device available";
    case Kind::DeviceConfig: return fmt::format("Device configuration error: {}", detail);
    case Kind::Stream: return fmt::format("Audio stream error: {}", detail);
  }
  return {};
}

// With no known range, or one that excludes the preferred size, the result is 0 and not the
// nearest size the device allows.
std::uint32_t stream_buffer_frames(const std::optional<platform::AudioBufferRange>& range) noexcept {
  if (range && range->min_frames <= kOutputBufferFrames && kOutputBufferFrames <= range->max_frames)
    return kOutputBufferFrames;
  return 0;
}

platform::AudioStreamFormat stream_format(platform::AudioSampleType type) noexcept {
  return type == platform::AudioSampleType::I16 ? platform::AudioStreamFormat::I16 : platform::AudioStreamFormat::F32;
}

std::expected<AudioOutput, AudioOutputError> open_audio_output(SharedBufferMap buffers) {
  auto host = platform::AudioHost::open_default();
  if (!host || !host->has_default_output_device())
    return std::unexpected(AudioOutputError{AudioOutputError::Kind::NoOutputDevice});
  auto config = host->default_output_config();
  if (!config) return std::unexpected(AudioOutputError{AudioOutputError::Kind::DeviceConfig, config.error().message()});

  AudioOutput output;
  output.shared_ = std::make_shared<OutputShared>();
  output.lost_ = std::make_shared<std::atomic<bool>>(false);
  output.channels_ = config->channels;
  // The mix runs at 48,000 Hz; SDL converts to the device's own rate.
  output.sample_rate_ = kOutputRate;
  // Both are published before the stream exists, so the first callback already finds an empty plan
  // and the buffers.
  output.shared_->mix.publish(std::make_unique<MixPlan>());
  output.shared_->buffers.publish(std::make_unique<SharedBufferMap>(std::move(buffers)));

  platform::AudioStreamConfig stream_config;
  stream_config.channels = config->channels;
  stream_config.sample_rate = kOutputRate;
  stream_config.buffer_frames = stream_buffer_frames(config->buffer_range);
  stream_config.format = stream_format(config->sample_type);

  // Sized up front for the largest expected block, so that the callback need not allocate while
  // audio is due. The callback shares ownership of it, as it does of the shared record.
  auto context = std::make_shared<CallbackContext>();
  context->shuttle.reserve(config->channels, kMaxBlockFrames);
  context->scratch.assign(kMaxBlockFrames * config->channels, 0.0f);
  const std::size_t channels = config->channels;
  const std::shared_ptr<OutputShared> shared = output.shared_;
  platform::AudioDataCallback data;
  if (stream_config.format == platform::AudioStreamFormat::I16) {
    data = [shared, context, channels](void* block, std::size_t n, const platform::AudioTimestamps& when) {
      // Done inside the callback because the floating-point mode belongs to a thread, and the
      // callback may run on another one than the opener.
      flush_denormals_on_this_thread();
      output_callback_i16(*shared, static_cast<std::int16_t*>(block), n, *context, when, kOutputRate, channels);
    };
  } else {
    data = [shared, context, channels](void* block, std::size_t n, const platform::AudioTimestamps& when) {
      flush_denormals_on_this_thread();
      output_callback(*shared, static_cast<float*>(block), n, *context, when, kOutputRate, channels);
    };
  }
  // Shares ownership of the flag, so it stays valid even after the AudioOutput has been moved.
  auto error = [lost = output.lost_](std::string_view text) {
    log::error(kTarget, "audio output stream error: {}", text);
    lost->store(true, std::memory_order_release);
  };
  auto stream = platform::AudioStream::build(*host, stream_config, std::move(data), std::move(error));
  if (!stream) return std::unexpected(AudioOutputError{AudioOutputError::Kind::Stream, stream.error().message()});
  if (auto started = stream->start(); !started)
    return std::unexpected(AudioOutputError{AudioOutputError::Kind::Stream, started.error().message()});
  output.host_ = std::make_unique<platform::AudioHost>(std::move(*host));
  output.stream_ = std::make_unique<platform::AudioStream>(std::move(*stream));
  return output;
}

AudioOutput::~AudioOutput() {
  // The stream first: its callback reads the shared record until it stops.
  stream_.reset();
  host_.reset();
}

void AudioOutput::set_mix_plan(MixPlan plan) { shared_set_mix_plan(*shared_, std::move(plan)); }

void shared_set_mix_plan(OutputShared& shared, MixPlan plan) {
  // Only the UI thread publishes, so the installed plan cannot be freed meanwhile.
  if (const MixPlan* current = shared.mix.current()) AudioGraph::sync_tracks(plan, *current);
  // Once published, the plan may be in use by the callback, so sync_tracks has to be finished with
  // it by now.
  shared.mix.publish(std::make_unique<MixPlan>(std::move(plan)));
  // install_buffer_map does the reverse: each publisher also calls collect on the other slot.
  shared.buffers.collect();
}

// If this lands while a block is being rendered, the compare-exchange in output_callback fails and
// the new frame stands.
void shared_seek(OutputShared& shared, std::uint64_t frame) noexcept {
  shared.position.exchange(frame);
  shared.seek_base.exchange(frame);
  shared.position_moved_ns.store(std::chrono::steady_clock::now().time_since_epoch().count());
}

void shared_scrub(OutputShared& shared, bool on) noexcept {
  if (on) {
    // Scrubbing starts from what the listener hears, not from the rendered position, which is
    // ahead by the latency.
    const std::uint64_t heard = heard_position(shared);
    shared.shuttle_anchor.store(heard);
    shared.position.store(heard);
    shared.shuttle_rate_bits.store(std::bit_cast<std::uint64_t>(0.0));
    // With the gain at 0, the first scrub block fades in from silence instead of cutting in.
    shared.gain_bits.store(std::bit_cast<std::uint32_t>(0.0f));
    shared.scrubbing.store(true);
  } else {
    const std::uint64_t anchor = shared.shuttle_anchor.load();
    shared.position.store(anchor);
    // Without raising the floor to the anchor, heard_position would report a point earlier than it
    // by the latency.
    shared.seek_base.store(anchor);
    shared.scrubbing.store(false);
  }
}

void shared_set_rate(OutputShared& shared, std::uint64_t anchor, double rate) noexcept {
  shared.shuttle_anchor.store(anchor, std::memory_order_relaxed);
  // NaN and infinity count as a standing shuttle, which output_callback fades to silence.
  const double r = std::isfinite(rate) ? rate : 0.0;
  shared.shuttle_rate_bits.store(std::bit_cast<std::uint64_t>(r), std::memory_order_relaxed);
}

OutputStatus shared_status(const OutputShared& shared) noexcept {
  OutputStatus s;
  s.callback_count = shared.callback_count.load();
  s.late_count = shared.late_count.load();
  s.worst_callback_us = shared.worst_callback_us.load();
  s.latency_frames = shared.latency_frames.load();
  s.heard_position = heard_position(shared);
  // The acquire pairs with the release in output_callback, which stores block_frames just before
  // it. Loading block_frames after this therefore gives a size at least as recent as the time.
  s.position_moved = std::chrono::steady_clock::time_point(
      std::chrono::steady_clock::duration(shared.position_moved_ns.load(std::memory_order_acquire)));
  s.block_frames = shared.block_frames.load(std::memory_order_relaxed);
  return s;
}

// Changes the flag and leaves the gain alone; the callback notices the change and fades over one
// block.
void audio_output_play(AudioOutput& output) noexcept { output.shared().playing.exchange(true); }
void audio_output_pause(AudioOutput& output) noexcept { output.shared().playing.exchange(false); }
void audio_output_seek(AudioOutput& output, std::uint64_t frame) noexcept { shared_seek(output.shared(), frame); }
void audio_output_scrub(AudioOutput& output, bool on) noexcept { shared_scrub(output.shared(), on); }
void audio_output_set_rate(AudioOutput& output, std::uint64_t anchor, double rate) noexcept {
  shared_set_rate(output.shared(), anchor, rate);
}
bool audio_output_is_active(const AudioOutput& output) noexcept { return output.shared().playing.load(); }
bool audio_output_is_scrubbing(const AudioOutput& output) noexcept { return output.shared().scrubbing.load(); }
OutputStatus audio_output_status(const AudioOutput& output) noexcept { return shared_status(output.shared()); }
void audio_output_mix_handle(AudioOutput& output, MixPlan plan) { output.set_mix_plan(std::move(plan)); }

void install_buffer_map(AudioOutput& output, SharedBufferMap buffers) {
  output.shared().buffers.publish(std::make_unique<SharedBufferMap>(std::move(buffers)));
  output.shared().mix.collect();
}

}  // namespace quarn::audio
