// The device output behind the frame loop's seam: SDL's audio through libs/audio.
#include "quarn/audio/output/output.hpp"
#include "quarn/log/failure.hpp"
#include "quarn/ui/app/audio_buffers.hpp"
#include "quarn/ui/app/audio_output.hpp"
#include "quarn/ui/app/edit_followup.hpp"
#include "quarn/ui/app/editor.hpp"

namespace quarn::ui {

namespace {

// Forwards the port's calls to the audio library and owns the output it drives, so resetting the
// editor's pointer destroys that output as well.
class DeviceOutput final : public AudioOutputPort {
 public:
  explicit DeviceOutput(audio::AudioOutput output) : output_(std::move(output)) {}
  void play() override { audio::audio_output_play(output_); }
  void pause() override { audio::audio_output_pause(output_); }
  void seek(std::uint64_t sample_48k) override { audio::audio_output_seek(output_, sample_48k); }
  [[nodiscard]] bool is_active() const override { return audio::audio_output_is_active(output_); }
  [[nodiscard]] AudioOutputStats stats() const override {
    const audio::OutputStatus s = audio::audio_output_status(output_);
    // Filled by position: the order here has to match the field order of AudioOutputStats.
    return {s.callback_count, s.late_count,     s.worst_callback_us, s.heard_position,
            s.latency_frames, s.position_moved, s.block_frames};
  }
  [[nodiscard]] std::uint64_t channels() const override { return output_.channels(); }
  // Plans arrive freshly built and held by nobody else, so they are moved in.
  void install_mix_plan(std::shared_ptr<audio::MixPlan> plan) override {
    // A null plan is ignored and the current one stays. Otherwise the pointed-to plan is moved
    // from, so the caller must not use it afterwards.
    if (plan) output_.set_mix_plan(std::move(*plan));
  }
  void install_buffers(std::shared_ptr<const audio::AudioBufferMap> buffers) override {
    audio::install_buffer_map(output_, std::move(buffers));
  }
  void set_scrub(bool on) override { audio::audio_output_scrub(output_, on); }
  [[nodiscard]] bool is_scrubbing() const override { return audio::audio_output_is_scrubbing(output_); }
  void scrub_to(std::uint64_t sample_48k, double rate) override {
    audio::audio_output_set_rate(output_, sample_48k, rate);
  }
  // Not part of AudioOutputPort, which is why ensure_audio_output needs the concrete type to ask.
  [[nodiscard]] bool device_lost() const { return output_.device_lost(); }
  audio::AudioOutput& output() { return output_; }

 private:
  audio::AudioOutput output_;
};

}  // namespace

// Can be called again whenever the decoded or stretched sound changes: it opens a device if there
// is none and otherwise swaps the buffers in the open one. Without any decoded sound it leaves
// everything as it is.
void ensure_audio_output(Editor& app) {
  if (app.media.pcm.empty()) return;
  // A removed device: drop its output so that the new default opens below.
  if (auto* device = dynamic_cast<DeviceOutput*>(app.audio_output.get()); device && device->device_lost()) {
    app.audio_output.reset();
  }
  auto merged = std::make_shared<const audio::AudioBufferMap>(sequence_cache_snapshot(app.media));
  if (!app.audio_output) {
    // On failure audio_output stays empty, so the next call tries to open a device again.
    auto opened = audio::open_audio_output(merged);
    if (!opened) {
      app.edit.status_line = log::log_failure("Audio device unavailable", opened.error());
      return;
    }
    app.audio_output = std::make_unique<DeviceOutput>(std::move(*opened));
    // resync_audio below builds and installs the active sequence's plan.
  } else {
    app.audio_output->install_buffers(merged);
  }
  // Runs after both branches, once the output has the current buffers.
  resync_audio(app);
}

}  // namespace quarn::ui
