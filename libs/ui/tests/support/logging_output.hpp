#pragma once
// An audio output with no device that logs the transport calls it is given:
// "play", "pause", "seek N".

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "quarn/ui/app/audio_output.hpp"

namespace quarn::ui::fixtures {

class LoggingOutput : public AudioOutputPort {
 public:
  explicit LoggingOutput(std::vector<std::string>& log) : log_(log) {}
  void play() override { log_.push_back("play"); }
  void pause() override { log_.push_back("pause"); }
  void seek(std::uint64_t s) override { log_.push_back("seek " + std::to_string(s)); }
  bool is_active() const override { return true; }
  AudioOutputStats stats() const override { return {}; }
  std::uint64_t channels() const override { return 2; }
  void install_mix_plan(std::shared_ptr<audio::MixPlan>) override {}
  void install_buffers(std::shared_ptr<const audio::AudioBufferMap>) override {}

 protected:
  std::vector<std::string>& log_;
};

}  // namespace quarn::ui::fixtures
