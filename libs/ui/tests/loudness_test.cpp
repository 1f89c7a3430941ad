// Clip loudness normalisation on generated sound, through the real mixer and meter:
// the ceiling that holds a peaky clip back, the target reached when measured again,
// keyframed gains scaled in shape, one undo step for the whole job, the clips that are
// never measured, and the button's texts.
#include "quarn/ui/app/loudness.hpp"

#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "quarn/core/edit/history.hpp"
#include "quarn/ui/app/edit_followup.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/app/frame_update.hpp"
#include "quarn/ui/testing/harness.hpp"
#include "quarn/ui/testing/headless_app.hpp"
#include "support/mix_rate.hpp"

namespace quarn::ui {
namespace {
using core::Time;

using fixtures::kRate;

// Four seconds of a stereo 1 kHz sine at `amplitude`, with one 0.5 ms click of
// `click` every half second when it is above 0: loud peaks on a quiet body.
audio::SharedAudioBuffer tone(double amplitude, double click = 0.0) {
  std::vector<std::int16_t> samples(4 * kRate * 2);
  for (std::size_t n = 0; n < 4 * kRate; ++n) {
    double v = amplitude * std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(n) / kRate);
    if (click > 0.0 && n % (kRate / 2) < 24) v = click;
    const auto s = static_cast<std::int16_t>(std::lround(v * 32767.0));
    samples[2 * n] = s;
    samples[2 * n + 1] = s;
  }
  return std::make_shared<const audio::AudioBuffer>(audio::AudioBuffer::from_pcm(std::move(samples), 2));
}

class Loudness : public testing::EditorSuite {
 protected:
  // Audio track "a1": "peaky" (about -34 LUFS, clicks at -10.5 dBFS) and "plain"
  // (about -26 LUFS); locked audio track "a2": "locked"; video track "v1": "pic",
  // linked to "plain"; "hush" plays silence.
  void SetUp() override {
    ASSERT_NE(app_, nullptr);
    core::Project p = core::Project::create();
    core::Sequence& seq = p.sequences.at(0);
    seq.target.loudness_lufs = -14.0f;
    seq.tracks.clear();
    auto clip = [](std::string id, std::string media, double at) {
      return core::Clip::create(std::move(id), std::move(media), Time::ZERO, Time::create(4, 1),
                                core::time_from_secs(at));
    };
    core::Track v = core::Track::create("v1", core::TrackKind::Video);
    core::Clip pic = clip("pic", "m-plain", 5.0);
    pic.link_id = "L";
    v.clips = core::CowVec<core::Clip>({pic});
    core::Track a = core::Track::create("a1", core::TrackKind::Audio);
    core::Clip plain = clip("plain", "m-plain", 5.0);
    plain.link_id = "L";
    a.clips = core::CowVec<core::Clip>({clip("peaky", "m-peaky", 0.0), plain, clip("hush", "m-hush", 10.0)});
    core::Track locked = core::Track::create("a2", core::TrackKind::Audio);
    locked.locked = true;
    locked.clips = core::CowVec<core::Clip>({clip("locked", "m-plain", 0.0)});
    seq.tracks = {v, a, locked};
    app().edit.history = core::UndoHistory::create(std::move(p));
    app().edit.active_sequence = 0;
    app().edit.selection.clear();
    app().media.pcm = {{"m-peaky", tone(0.02, 0.3)}, {"m-plain", tone(0.05)}, {"m-hush", tone(0.0)}};
    app().edit.status_line.clear();
  }

  static Editor& app() { return *app_; }
  static const core::Clip& clip(std::string_view id) {
    for (const core::Track& t : app().project().sequences[0].tracks)
      for (const core::Clip& c : t.clips)
        if (c.id == id) return c;
    throw std::runtime_error("no clip");
  }
  static std::size_t undo_depth() { return app().edit.history.undo_depth(); }

  // Clicks the button's action and waits for the frame loop to apply the result.
  static void normalize(std::set<std::string> ids) {
    app().edit.selection = std::move(ids);
    start_loudness_measurement(app().edit, app().media, app().analysis);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (app().analysis.loudness.running() && std::chrono::steady_clock::now() < until) {
      poll_loudness_job(app().edit, app().analysis);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_FALSE(app().analysis.loudness.running());
  }

  static std::vector<LoudnessGain> measure(std::set<std::string> ids) {
    app().edit.selection = std::move(ids);
    return measure_clip_loudness(collect_loudness_job(app().edit, app().media));
  }
};

TEST_F(Loudness, CeilingHoldsPeakyClipAndPlainClipReachesTarget) {
  const auto first = measure({"peaky", "plain"});
  ASSERT_EQ(first.size(), 2u);
  // The peaky clip wants about +20 dB, but its clicks (sample peak -10.5 dBFS, the
  // true peak a little above) allow only about +9.
  EXPECT_EQ(first[0].clip_id, "peaky");
  EXPECT_TRUE(first[0].held);
  EXPECT_GT(first[0].gain_db, 8.0f);
  EXPECT_LT(first[0].gain_db, -1.0f + 10.46f);
  // A 1 kHz sine reads about its level in dBFS.
  EXPECT_EQ(first[1].clip_id, "plain");
  EXPECT_FALSE(first[1].held);
  EXPECT_NEAR(first[1].gain_db, -14.0 - 20.0 * std::log10(0.05), 0.2);

  const std::size_t depth = undo_depth();
  normalize({"peaky", "plain"});
  EXPECT_EQ(undo_depth(), depth + 1);
  EXPECT_EQ(app().edit.status_line,
            fmt::format("Normalized 2 clips to -14.0 LUFS ({:+.1f} to {:+.1f} dB); 1 held at -1 dBTP", first[0].gain_db,
                        first[1].gain_db));

  // Measured again: the plain clip is at the target, the peaky one at the ceiling.
  const auto again = measure({"peaky", "plain"});
  ASSERT_EQ(again.size(), 2u);
  EXPECT_TRUE(again[0].held);
  EXPECT_NEAR(again[0].gain_db, 0.0, 0.05);
  EXPECT_FALSE(again[1].held);
  EXPECT_NEAR(again[1].gain_db, 0.0, 0.1);

  // The one step undoes both clips.
  ASSERT_TRUE(undo(app().edit));
  EXPECT_EQ(clip("peaky").gain, core::Animatable<float>::constant(1.0f));
  EXPECT_EQ(clip("plain").gain, core::Animatable<float>::constant(1.0f));
}

TEST_F(Loudness, KeyframedGainKeepsItsShape) {
  using K = core::Keyframe<float>;
  const std::vector<K> keys{{Time::ZERO, 1.0f, core::Interpolation::Linear},
                            {Time::create(2, 1), 0.25f, core::Interpolation::Hold},
                            {Time::create(3, 1), 0.5f, core::Interpolation::Linear}};
  core::Project next = app().project();
  next.sequences[0].tracks[1].clips.mut()[1].gain = core::Animatable<float>::keyframed(keys);
  core::history_commit(app().edit.history, std::move(next));

  normalize({"plain"});
  const auto* after = clip("plain").gain.keyframes();
  ASSERT_NE(after, nullptr);
  ASSERT_EQ(after->size(), keys.size());
  const float factor = (*after)[0].value / keys[0].value;
  EXPECT_GT(factor, 1.0f);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ((*after)[i].time, keys[i].time);
    EXPECT_EQ((*after)[i].interpolation, keys[i].interpolation);
    EXPECT_FLOAT_EQ((*after)[i].value, keys[i].value * factor);
  }
  // The curve is what was measured, so the clip now meets the target.
  const auto again = measure({"plain"});
  ASSERT_EQ(again.size(), 1u);
  EXPECT_NEAR(again[0].gain_db, 0.0, 0.1);
}

TEST_F(Loudness, WhichClipsAreMeasured) {
  struct Case {
    std::set<std::string> selected;
    std::vector<std::string> measured;
  };
  const Case cases[] = {
      {{"pic"}, {"plain"}},  // the linked audio comes with the picture
      {{"locked"}, {}},      // a locked track is never measured
      {{"locked", "plain"}, {"plain"}},
      {{"hush", "peaky"}, {"peaky"}},  // silence gives no result
      {{"nope"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{}", fmt::join(c.selected, ",")));
    app().edit.selection = c.selected;
    const LoudnessJob job = collect_loudness_job(app().edit, app().media);
    for (const auto& t : job.targets) EXPECT_NE(t.clip_id, "locked");
    std::vector<std::string> got;
    for (const LoudnessGain& g : measure_clip_loudness(job)) got.push_back(g.clip_id);
    EXPECT_EQ(got, c.measured);
  }

  const std::size_t depth = undo_depth();
  normalize({"locked"});
  EXPECT_EQ(app().edit.status_line, "Select audio clips to normalize");
  normalize({"hush"});
  EXPECT_EQ(app().edit.status_line, "Nothing to normalize: every selected clip is silent");
  EXPECT_EQ(undo_depth(), depth);
  EXPECT_EQ(clip("locked").gain, core::Animatable<float>::constant(1.0f));
}

TEST_F(Loudness, NearGainsReadAsOne) {
  ASSERT_TRUE(log::spawn_named_worker(app().analysis.loudness, "quarn-loudness", [] {
    return std::vector<LoudnessGain>{{"peaky", 3.02f, false}, {"plain", 3.06f, false}};
  }));
  app().edit.selection = {"peaky"};
  start_loudness_measurement(app().edit, app().media, app().analysis);
  EXPECT_EQ(app().edit.status_line, "Already measuring loudness");
  while (app().analysis.loudness.running()) {
    poll_loudness_job(app().edit, app().analysis);
    std::this_thread::yield();
  }
  EXPECT_EQ(app().edit.status_line, "Normalized 2 clips to -14.0 LUFS (+3.0 dB)");
  EXPECT_NEAR(clip("plain").gain.value_at(Time::ZERO), std::pow(10.0f, 3.06f / 20.0f), 1e-6);
}

TEST_F(Loudness, ButtonTexts) {
  ui::testing::Harness harness;
  harness.set_ui([] { normalize_selected_loudness(app().edit, app().media, app().analysis); });
  harness.frames(2);
  const ItemRecord* idle = harness.items().find("Normalize selection to -14.0 LUFS");
  ASSERT_NE(idle, nullptr);
  EXPECT_FALSE(idle->enabled);
  EXPECT_EQ(idle->hover_text, "Select clips on the timeline first");

  app().edit.selection = {"plain"};
  harness.frames(1);
  const ItemRecord* ready = harness.items().find("Normalize selection to -14.0 LUFS");
  ASSERT_NE(ready, nullptr);
  EXPECT_TRUE(ready->enabled);
  EXPECT_EQ(ready->hover_text,
            "Measures each selected audio clip on its own and sets its gain so it reaches -14.0 LUFS, holding true "
            "peak under -1 dBTP. Selecting a video clip reaches the audio it was imported with.");

  harness.click("Normalize selection to -14.0 LUFS");
  EXPECT_EQ(app().edit.status_line, "Measuring 1 clip\u2026");
  harness.frames(1);
  const ItemRecord* busy = harness.items().find("Measuring\u2026");
  ASSERT_NE(busy, nullptr);
  EXPECT_FALSE(busy->enabled);
  EXPECT_EQ(busy->hover_text, "A loudness measurement is already running");
  while (app().analysis.loudness.running()) {
    poll_loudness_job(app().edit, app().analysis);
    std::this_thread::yield();
  }
}

}  // namespace
}  // namespace quarn::ui
