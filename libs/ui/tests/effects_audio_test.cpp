// An edit of one effect while the sequence plays on SDL's disk driver: the mixer
// carries each effect's state into the rebuilt plan by id, so the other effects of
// the chain go on where they were and the rendered sound has no step at the edit.
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <thread>

#include <gtest/gtest.h>

#include "quarn/core/edit/history.hpp"
#include "quarn/testing/scoped_env.hpp"
#include "quarn/testing/scratch_dir.hpp"
#include "quarn/ui/app/audio_output.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/app/transport.hpp"
#include "quarn/ui/panes/effects/effect_chain.hpp"
#include "quarn/ui/testing/harness.hpp"
#include "quarn/ui/testing/headless_app.hpp"
#include "support/mix_rate.hpp"

namespace quarn::ui {
namespace {
namespace fs = std::filesystem;
using core::Time;

using fixtures::kRate;
constexpr std::size_t kCycle = kRate / 1000;  // one period of the 1 kHz sine

void set_param(core::Effect& e, const char* name, float v) {
  e.params.insert_or_assign(name, core::Animatable<core::EffectValue>::constant(core::EffectValue::make_float(v)));
}

// The peak of each period, in dB.
std::vector<double> cycle_peaks_db(const std::vector<float>& stereo, std::size_t from, std::size_t to) {
  std::vector<double> out;
  for (std::size_t f = from; f + kCycle <= to; f += kCycle) {
    float peak = 0.0f;
    for (std::size_t i = f; i < f + kCycle; ++i) peak = std::max(peak, std::fabs(stereo[2 * i]));
    out.push_back(20.0 * std::log10(std::max(peak, 1e-6f)));
  }
  return out;
}

class EffectsAudio : public testing::EditorSuite {};

TEST_F(EffectsAudio, EditingOneCompressorLeavesTheOtherInStep) {
  const test::ScratchDir dir("effects-audio");
  const fs::path file = dir / "out.raw";
  test::ScopedEnv env;
  env.set("SDL_AUDIODRIVER", "disk").set("SDL_DISKAUDIOFILE", file.string());
  Editor& app = *app_;

  // A 20 s sine at -6 dBFS on an audio track whose chain was built the way that used
  // to repeat an id: two compressors added, the first removed, one more added.
  std::vector<std::int16_t> sine(20 * kRate * 2);
  for (std::size_t n = 0; n < 20 * kRate; ++n)
    sine[2 * n] = sine[2 * n + 1] = static_cast<std::int16_t>(
        std::lround(16000.0 * std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(n) / kRate)));
  app.media.pcm = {{"m1", std::make_shared<const audio::AudioBuffer>(audio::AudioBuffer::from_pcm(sine, 2))}};
  core::Project p = core::Project::create();
  core::Track track = core::Track::create("a1", core::TrackKind::Audio);
  track.clips = {core::Clip::create("c1", "m1", Time::ZERO, Time::create(20, 1), Time::ZERO)};
  ASSERT_TRUE(core::append_new_effect(track.effects, "compressor"));
  ASSERT_TRUE(core::append_new_effect(track.effects, "compressor"));
  track.effects.erase(track.effects.begin());
  ASSERT_TRUE(core::append_new_effect(track.effects, "compressor"));
  ASSERT_NE(track.effects[0].id, track.effects[1].id);
  // The first one squeezes the sine to about -38 dBFS; the second one, 8 dB above
  // that, does nothing, but it would squeeze hard if it were handed the first one's
  // envelope (which follows the -6 dBFS input).
  set_param(track.effects[0], "threshold_db", -40.0f);
  set_param(track.effects[0], "ratio", 20.0f);
  set_param(track.effects[0], "attack_ms", 20.0f);
  set_param(track.effects[1], "threshold_db", -30.0f);
  set_param(track.effects[1], "ratio", 20.0f);
  p.sequences.at(0).tracks = {track};
  app.edit.history = core::UndoHistory::create(std::move(p));
  app.edit.active_sequence = 0;
  app.edit.playhead = Time::ZERO;
  app.edit.transport = ShuttleState::Stopped;

  ensure_audio_output(app);
  ASSERT_TRUE(app.audio_output) << app.edit.status_line;
  auto wait_played = [&](std::uint64_t frames) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    const std::uint64_t target = audio_output_stats(*app.audio_output).position + frames;
    while (audio_output_stats(*app.audio_output).position < target && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return audio_output_stats(*app.audio_output).position >= target;
  };
  transport_command(app, TransportCommand::PlayPause);
  ASSERT_TRUE(wait_played(kRate / 2));

  // The edit: the first compressor's attack back to its default, through the track
  // chain's reset button. On a steady sine that changes nothing audible by itself.
  ui::testing::Harness harness{{.display = {520.0f, 900.0f}}};
  harness.set_ui([&] { add_effect_to_track_chain(app, app.project().sequences[0].tracks[0]); });
  harness.frames(2);
  const std::uint64_t edited_at = audio_output_stats(*app.audio_output).position;
  harness.click("attack (ms).reset");
  ASSERT_EQ(app.project().sequences[0].tracks[0].effects[0].param_at("attack_ms", Time::ZERO), 5.0f);
  ASSERT_TRUE(wait_played(kRate / 2));
  const std::uint64_t played = audio_output_stats(*app.audio_output).position;
  transport_command(app, TransportCommand::PlayPause);
  app.audio_output.reset();

  std::ifstream in(file, std::ios::binary | std::ios::ate);
  std::vector<float> out(static_cast<std::size_t>(in.tellg()) / sizeof(float));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size() * sizeof(float)));
  ASSERT_GE(out.size() / 2, played);
  // From well after the fade-in to before the pause; the edit lies inside.
  const std::size_t from = kRate / 4;
  const auto to = static_cast<std::size_t>(played - 4096);
  ASSERT_LT(from, edited_at);
  const std::vector<double> peaks = cycle_peaks_db(out, from, to);
  ASSERT_GT(peaks.size(), 100u);
  // Nothing jumps from one period to the next; a second compressor handed the first
  // one's envelope would drop the level by about 20 dB at once.
  double worst = 0.0;
  for (std::size_t i = 1; i < peaks.size(); ++i) worst = std::max(worst, std::fabs(peaks[i] - peaks[i - 1]));
  EXPECT_LT(worst, 1.5) << "largest step between periods, dB";
  EXPECT_NEAR(peaks.back(), peaks.front(), 1.5);
}

}  // namespace
}  // namespace quarn::ui
