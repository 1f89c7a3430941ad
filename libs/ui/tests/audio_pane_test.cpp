// The Audio & Tracks pane on the editor model (no GL context) through the headless
// harness: the mixer's lane and track requests and their undo steps, the silence
// analysis on the real worker with its cuts and Discard, ducking on sound that ffmpeg
// makes, and the gain curves ducking writes.
#include "quarn/ui/panes/audio/audio_pane.hpp"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <thread>

#include <gtest/gtest.h>

#include "quarn/core/edit/history.hpp"
#include "quarn/ingest/pcm_cache.hpp"
#include "quarn/testing/media.hpp"
#include "quarn/testing/scratch_dir.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/app/frame_update.hpp"
#include "quarn/ui/testing/harness.hpp"
#include "quarn/ui/testing/headless_app.hpp"
#include "support/mix_rate.hpp"
#include "support/pane_harness.hpp"
#include "support/timeline_fixtures.hpp"

namespace quarn::ui {
namespace {
namespace fs = std::filesystem;
using core::Time;
using fixtures::media_clip;

using fixtures::kRate;

// Mono sound at 48 kHz: a 440 Hz tone at half scale where `on(seconds)` holds.
template <class On>
audio::SharedAudioBuffer sound(double seconds, On on) {
  // 5.5 seconds come to 264000 samples at 48 kHz.
  const auto frames = static_cast<std::size_t>(seconds * kRate);
  // The samples start at zero, so wherever `on` says no the sound is digital silence.
  std::vector<std::int16_t> samples(frames);
  for (std::size_t n = 0; n < frames; ++n) {
    const double t = static_cast<double>(n) / kRate;
    if (on(t))
      samples[n] = static_cast<std::int16_t>(std::lround(16000.0 * std::sin(2.0 * std::numbers::pi * 440.0 * t)));
  }
  return std::make_shared<const audio::AudioBuffer>(audio::AudioBuffer::from_pcm(std::move(samples), 1));
}

// Lane n is "v{n+1}" and "a{n+1}"; `audio` holds the clips of each audio track.
core::Project project_with_lanes(std::vector<std::vector<core::Clip>> audio) {
  // Starts from a new project's first sequence and replaces its tracks. Lane n puts its video
  // track at index 2n and its audio track at 2n + 1, so with two lanes the tests find a1 at
  // tracks[1] and a2 at tracks[3]. An empty inner list makes a lane without clips.
  core::Project p = core::Project::create();
  core::Sequence& seq = p.sequences.at(0);
  seq.tracks.clear();
  for (std::size_t n = 0; n < audio.size(); ++n) {
    seq.tracks.push_back(core::Track::create("v" + std::to_string(n + 1), core::TrackKind::Video));
    core::Track a = core::Track::create("a" + std::to_string(n + 1), core::TrackKind::Audio);
    a.clips = core::CowVec<core::Clip>(std::move(audio[n]));
    seq.tracks.push_back(std::move(a));
  }
  return p;
}

// The suite shares one Editor, so SetUp puts back what a test may have left behind: project,
// sounds, silence parameters and status line.
class AudioPane : public testing::EditorSuite {
 protected:
  void SetUp() override {
    ASSERT_NE(app_, nullptr);
    use(project_with_lanes({{}}));
    app().media.pcm.clear();
    app().analysis.silence_params = {};
    app().edit.status_line = "Ready";
  }
  // Puts in a whole new project with a history of its own, so undo depths count from here. An
  // analysis and its marks describe the old timeline, so both are dropped with it.
  static void use(core::Project p) {
    app().edit.history = core::UndoHistory::create(std::move(p));
    app().edit.active_sequence = 0;
    app().edit.dirty = false;
    (void)app().analysis.silence.on_timeline_changed();
    app().analysis.silence_ranges.clear();
  }
  static Editor& app() { return *app_; }
  static const core::Sequence& sequence() { return app().project().sequences.at(0); }
  static std::size_t undo_depth() { return app().edit.history.undo_depth(); }
  static std::vector<std::string> track_ids() {
    std::vector<std::string> ids;
    for (const core::Track& t : sequence().tracks) ids.push_back(t.id);
    return ids;
  }
  // Adds up the clips' lengths on the timeline in exact time and leaves gaps between them out.
  static Time audio_length(std::size_t track) {
    Time sum = Time::ZERO;
    for (const core::Clip& c : sequence().tracks.at(track).clips) sum += c.timeline_duration();
    return sum;
  }
};

// The pane in a harness of its own. The frames drawn in the constructor fill the item log, so a
// test can look items up straight away.
struct AudioPaneUi : fixtures::PaneHarness {
  explicit AudioPaneUi(Editor& app) : PaneHarness({460.0f, 1400.0f}) {
    harness.set_ui([&app] { audio_pane_ui(app); });
    harness.frames(2);
  }
  // Runs frames, collecting the worker as the frame loop does, until the analysis ends.
  bool analyze(Editor& app) {
    harness.click("Analyze silence");
    // A real deadline, so that a worker that hangs fails the test instead of blocking it. The
    // harness clock would not do, since it moves only with drawn frames while the worker runs in
    // real time.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (app.analysis.silence.running() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      poll_silence_job(app.edit, app.analysis);
    }
    // Takes in a result that arrived after the loop's last poll.
    poll_silence_job(app.edit, app.analysis);
    // The buttons and the text that belong to a result show up only once the pane is drawn again.
    harness.frames(2);
    // False as well when the time ran out or the analysis was refused.
    return app.analysis.silence.result().has_value();
  }
};

// A button on either track of a lane moves the pair, so "a1.down" and "v2.up" give the same order.
// The moves with nowhere to go keep the order.
TEST_F(AudioPane, LaneMovesSwapPairsAndMovesAtTheEndsStillRecordAStep) {
  struct Case {
    const char* button;
    std::size_t lanes;
    std::vector<std::string> after;
  };
  const Case cases[] = {
      {"a1.up", 1, {"v1", "a1"}},
      {"v1.down", 1, {"v1", "a1"}},
      {"a1.down", 2, {"v2", "a2", "v1", "a1"}},
      {"v2.up", 2, {"v2", "a2", "v1", "a1"}},
      {"a2.down", 2, {"v1", "a1", "v2", "a2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    use(project_with_lanes(std::vector<std::vector<core::Clip>>(c.lanes)));
    AudioPaneUi pane(app());
    // Taken before the click, since only the difference matters. It is 1 in every row, also where
    // the order did not change.
    const std::size_t depth = undo_depth();
    pane.harness.click(c.button);
    EXPECT_EQ(track_ids(), c.after);
    EXPECT_EQ(undo_depth(), depth + 1);
    EXPECT_TRUE(app().edit.dirty);
  }
}

TEST_F(AudioPane, LaneRemovalRefusesALockedLaneAndTheLastOne) {
  use(project_with_lanes({{}}));
  {
    // The inner block destroys this pane, and its ImGui context, before the second one is made
    // below.
    AudioPaneUi pane(app());
    ASSERT_NE(pane.item("v1.remove"), nullptr);
    EXPECT_FALSE(pane.item("v1.remove")->enabled) << "one lane: nothing to remove";
  }
  core::Project p = project_with_lanes({{}, {}});
  // Only a1 is locked. The click further down is on v1.remove, so the refusal shows that one
  // locked track protects its whole lane.
  p.sequences[0].tracks[1].locked = true;
  use(std::move(p));
  AudioPaneUi pane(app());
  const std::size_t depth = undo_depth();
  pane.harness.click("v1.remove");
  EXPECT_EQ(track_ids(), (std::vector<std::string>{"v1", "a1", "v2", "a2"}));
  EXPECT_EQ(app().edit.status_line, "Cannot remove the last lane, or a lane with a locked track");
  // The refused removal still records a step, so the removal that works afterwards brings the
  // count to two.
  EXPECT_EQ(undo_depth(), depth + 1);
  // Lane 2 has no locked track and is not the last one, so it goes and the locked lane stays.
  pane.harness.click("v2.remove");
  EXPECT_EQ(track_ids(), (std::vector<std::string>{"v1", "a1"}));
  EXPECT_EQ(undo_depth(), depth + 2);
}

TEST_F(AudioPane, TrackGainDragIsLiveAndOneStepAndEachToggleIsOne) {
  AudioPaneUi pane(app());
  const std::size_t depth = undo_depth();
  const std::uint64_t revision = app().edit.history.revision();
  // Twelve frames of 5 points each to the left, so the slider writes the gain many times within
  // one drag.
  pane.harness.drag("Gain.slider", ImVec2(-60.0f, 0.0f), 12);
  pane.harness.frames(2);
  const float dragged = sequence().tracks[1].gain;
  EXPECT_LT(dragged, 1.0f);
  EXPECT_EQ(undo_depth(), depth + 1);
  // The revision rises with each write while the undo depth rose only once. That pair tells a live
  // drag apart from a value written on release.
  EXPECT_GT(app().edit.history.revision(), revision + 2) << "the later frames wrote in place";

  for (const char* toggle : {"a1.mute", "a1.solo", "a1.lock", "v1.mute"}) pane.harness.click(toggle);
  const core::Sequence& seq = sequence();
  EXPECT_TRUE(seq.tracks[1].muted && seq.tracks[1].solo && seq.tracks[1].locked && seq.tracks[0].muted);
  // One step for the drag and one for each of the four toggles.
  EXPECT_EQ(undo_depth(), depth + 5);
  pane.harness.frames(1);
  ASSERT_NE(pane.item("a1.lock"), nullptr);
  // The hint names what the next click would do, so a locked track offers to unlock and a muted
  // video track offers to show.
  EXPECT_EQ(pane.item("a1.lock")->hover_text, "Unlock track");
  EXPECT_EQ(pane.item("v1.mute")->hover_text, "Show video track");

  // Four undos take back the toggles alone, so the gain must still be the dragged one; the fifth
  // undo takes back the drag.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(core::history_undo(app().edit.history));
  EXPECT_EQ(sequence().tracks[1].gain, dragged);
  ASSERT_TRUE(core::history_undo(app().edit.history));
  EXPECT_EQ(sequence().tracks[1].gain, 1.0f) << "the whole drag undone at once";
}

TEST_F(AudioPane, SilenceCutsCloseTheGapsAndEditsDropTheAnalysis) {
  // 1 s tone, 1 s silence, 1 s tone, 1.5 s silence, 1 s tone.
  app().media.pcm["m"] = sound(5.5, [](double t) { return t < 1.0 || (t >= 2.0 && t < 3.0) || t >= 4.5; });
  // One clip over the whole sound, so that times in the sound and on the timeline are the same.
  use(project_with_lanes({{media_clip("c", 0.0, 5.5, "m")}}));
  AudioPaneUi pane(app());
  ASSERT_TRUE(pane.analyze(app()));
  // A copy, because Discard clears the editor's own result. The same sound is analysed again
  // later, and its cuts are compared with these spans.
  const audio::SilenceAnalysis analysis = *app().analysis.silence.result();
  ASSERT_EQ(analysis.silence.size(), 2u);
  EXPECT_EQ(app().analysis.silence_ranges.size(), 2u);
  EXPECT_TRUE(testing::has_text(pane.harness.draw_data(), "2 silent / 3 speech regions"));

  // Discard drops the analysis and its marks, with no step.
  const std::size_t depth = undo_depth();
  // Discard only throws a result away, so the depth must not change.
  pane.harness.click("Discard");
  pane.harness.frames(1);
  EXPECT_FALSE(app().analysis.silence.result().has_value());
  EXPECT_TRUE(app().analysis.silence_ranges.empty());
  EXPECT_EQ(pane.item("Apply cuts"), nullptr);
  EXPECT_EQ(undo_depth(), depth);

  // A mixer click is an edit: the analysis goes with it.
  ASSERT_TRUE(pane.analyze(app()));
  pane.harness.click("a1.solo");
  pane.harness.frames(1);
  EXPECT_FALSE(app().analysis.silence.result().has_value());
  EXPECT_TRUE(app().analysis.silence_ranges.empty());
  EXPECT_EQ(pane.item("Apply cuts"), nullptr);
  // The one step is the solo click; losing the analysis adds none.
  EXPECT_EQ(undo_depth(), depth + 1);

  ASSERT_TRUE(pane.analyze(app()));
  Time silent = Time::ZERO;
  for (const audio::SilenceSpan& s : analysis.silence)
    silent += core::TimeRange::from_samples_48k(s.start_frame, s.end_frame).duration;
  // Each gap less the padding kept around the sound.
  EXPECT_NEAR(silent.as_secs_f64(), 2.5 - 2 * 0.13, 0.05);
  pane.harness.click("Apply cuts");
  EXPECT_EQ(app().edit.status_line, "Removed 2 silent regions");
  // The solo click and the cuts make two steps; the three analyses and the Discard made none.
  EXPECT_EQ(undo_depth(), depth + 2);
  // Compared exactly, not within a tolerance: the cuts must take out precisely the spans that the
  // analysis reported.
  EXPECT_EQ(audio_length(1), core::time_from_secs(5.5) - silent);
  // One clip for each of the three tones.
  EXPECT_EQ(sequence().tracks[1].clips.size(), 3u);
  EXPECT_FALSE(app().analysis.silence.result().has_value());
}

TEST_F(AudioPane, SilenceAnalysisRefusalsAndCutsOfNothing) {
  AudioPaneUi pane(app());
  // The fixture's project has one lane without clips, so there is nothing to analyse.
  pane.harness.click("Analyze silence");
  EXPECT_EQ(app().edit.status_line, "No audio on the timeline");

  // A tone with no pause: one speech region and nothing to cut, which still commits.
  app().media.pcm["m"] = sound(2.0, [](double) { return true; });
  use(project_with_lanes({{media_clip("c", 0.0, 2.0, "m")}}));
  ASSERT_TRUE(pane.analyze(app()));
  EXPECT_EQ(app().edit.status_line, "Found 0 silent regions (1 speech) - shown in red on the timeline");
  const std::size_t depth = undo_depth();
  pane.harness.click("Apply cuts");
  EXPECT_EQ(app().edit.status_line, "Removed 0 silent regions");
  // Applying no cuts is still an edit with a step of its own, though the clip keeps its full two
  // seconds.
  EXPECT_EQ(undo_depth(), depth + 1);
  EXPECT_EQ(audio_length(1), Time::create(2, 1));
}

// The parameters belong to the editor's analysis state and not to the project, so changing them
// neither adds a step nor marks the project dirty.
TEST_F(AudioPane, SilenceSlidersWriteTheParametersWithoutAStep) {
  AudioPaneUi pane(app());
  const std::size_t depth = undo_depth();
  pane.harness.drag("Min Silence.slider", ImVec2(40.0f, 0.0f), 8);
  EXPECT_GT(app().analysis.silence_params.min_silence_ms, 250u);
  // Reset returns to 250 ms, which is also the value the drag set out from.
  pane.harness.click("Min Silence.reset");
  EXPECT_EQ(app().analysis.silence_params.min_silence_ms, 250u);
  EXPECT_EQ(undo_depth(), depth);
  EXPECT_FALSE(app().edit.dirty);
}

// ImGui remembers whether a section is open by its id. If the id came from the title, the title's
// change to "Audio 1  (1)" would make a new, closed section, so the test looks the section up by
// the track's id and checks that it stays open.
TEST_F(AudioPane, ChainSectionsStayOpenWhenTheirTitleCounts) {
  AudioPaneUi pane(app());
  ASSERT_NE(pane.item("track_chain.a1"), nullptr);
  // For a section, `selected` in the item log tells whether it is open.
  EXPECT_FALSE(pane.item("track_chain.a1")->selected);
  EXPECT_EQ(pane.item("+ Compressor"), nullptr) << "sections start closed";
  pane.harness.click("track_chain.a1");
  // The contents get into the log only when the opened section is drawn.
  pane.harness.frames(1);
  const std::size_t depth = undo_depth();
  pane.harness.click("+ Compressor");
  pane.harness.frames(1);
  EXPECT_EQ(sequence().tracks[1].effects.size(), 1u);
  EXPECT_EQ(undo_depth(), depth + 1);
  // The title now counts the effect; the section is the same one, still open.
  EXPECT_NE(pane.item("Audio 1  (1)"), nullptr);
  EXPECT_TRUE(pane.item("track_chain.a1")->selected);
  EXPECT_NE(pane.item("+ Compressor"), nullptr);
  // The master section titles its effects the same way, and stays closed.
  const std::size_t master = sequence().master_effects.size();
  // With no effects the title has no count, so the expected label is built from the number the
  // sequence really holds.
  EXPECT_NE(pane.item(master == 0 ? std::string("Master") : "Master  (" + std::to_string(master) + ")"), nullptr);
  EXPECT_FALSE(pane.item("master_chain")->selected);
}

// The clip runs from 2 s to 5 s and results count from its start: 3.5 s becomes 1.5 s, anything
// before the clip becomes 0, and anything past its end becomes its length, 3 s.
TEST(ClampToClipLocal, ClampsIntoTheClip) {
  struct Case {
    Time t, want;
  };
  const Time s = Time::create(2, 1), e = Time::create(5, 1);
  const Case cases[] = {{Time::create(1, 1), Time::ZERO},
                        {Time::create(2, 1), Time::ZERO},
                        {Time::create(7, 2), Time::create(3, 2)},
                        {Time::create(5, 1), Time::create(3, 1)},
                        {Time::create(9, 1), Time::create(3, 1)}};
  for (const Case& c : cases) EXPECT_EQ(clamp_to_clip_local(s, e, c.t), c.want) << c.t.as_secs_f64();
}

using Keys = core::Animatable<float>::KeyframeList;

// Turns the keyframes into plain pairs that can be compared in one go. The gain must be keyframed;
// a constant has no list to read.
std::vector<std::pair<double, float>> points(const core::Animatable<float>& a) {
  std::vector<std::pair<double, float>> out;
  for (const auto& k : *a.keyframes()) out.emplace_back(k.time.as_secs_f64(), k.value);
  return out;
}

TEST(DuckedGain, EnvelopeMultipliesIntoTheClipsGain) {
  // -12 dB as a factor: 10 to the power of -12/20 is about 0.2512.
  const float g = duck_gain_factor();
  EXPECT_NEAR(g, 0.2512f, 1e-4f);
  // The second argument is a length, so the speech runs from 3 s to 5 s. The clip starts at 2 s,
  // which puts the speech at 1 s to 3 s in the clip's own time, with ramps from 0.75 s and up to
  // 3.25 s.
  const std::vector<core::TimeRange> speech{core::TimeRange::create(Time::create(3, 1), Time::create(2, 1))};
  const Time s = Time::create(2, 1), e = Time::create(10, 1);

  // A constant 0.5: 0.5 outside the speech, 0.5 g inside, ramps of 1/4 s.
  const auto constant = ducked_gain(core::Animatable<float>::constant(0.5f), s, e, speech, g);
  ASSERT_TRUE(constant.has_value());
  EXPECT_EQ(points(*constant), (std::vector<std::pair<double, float>>{
                                   {0.0, 0.5f}, {0.75, 0.5f}, {1.0, 0.5f * g}, {3.0, 0.5f * g}, {3.25, 0.5f}}));

  // A curve from 1 to 0 over the clip keeps its keyframes, scaled where ducked.
  const Keys ramp{{Time::ZERO, 1.0f, core::Interpolation::Linear},
                  {Time::create(2, 1), 0.75f, core::Interpolation::Hold},
                  {Time::create(8, 1), 0.0f, core::Interpolation::Linear}};
  const auto curve = core::Animatable<float>::keyframed(ramp);
  const auto ducked = ducked_gain(curve, s, e, speech, g);
  ASSERT_TRUE(ducked.has_value());
  const Keys& keys = *ducked->keyframes();
  // The envelope gives 0, 0.75, 1, 3 and 3.25 s and the curve adds 2 and 8 s. Both have a keyframe
  // at 0, which counts once, so there are seven.
  ASSERT_EQ(keys.size(), 7u);
  EXPECT_EQ(keys[3].time, Time::create(2, 1));
  EXPECT_FLOAT_EQ(keys[3].value, 0.75f * g);
  EXPECT_EQ(keys[3].interpolation, core::Interpolation::Hold);
  // At 1 s the curve is halfway from 1 to 0.75, so the keyframe holds 0.875 times g. The one
  // before it lies at the start of the ramp and keeps the curve's plain value.
  EXPECT_FLOAT_EQ(keys[2].value, curve.value_at(Time::create(1, 1)) * g);
  EXPECT_FLOAT_EQ(keys[1].value, curve.value_at(Time::create(3, 4)));
  EXPECT_EQ(keys[6].time, Time::create(8, 1));
  EXPECT_FLOAT_EQ(keys[6].value, 0.0f);
  // The curve's keyframe at 0 stored as 0/4 is still the envelope's, not a twin.
  Keys unreduced = ramp;
  // Braces keep the fraction as 0/4, so merging has to compare times by value. Comparing the
  // stored numbers would give an eighth keyframe.
  unreduced[0].time = Time{0, 4};
  const auto twin = ducked_gain(core::Animatable<float>::keyframed(unreduced), s, e, speech, g);
  ASSERT_TRUE(twin.has_value());
  EXPECT_EQ(twin->keyframes()->size(), 7u);

  // Speech from before the clip: three keyframes at 0 in the order 1, 1, g; speech
  // past its end puts the last two at its length.
  const std::vector<core::TimeRange> wide{core::TimeRange::create(Time::create(1, 1), Time::create(20, 1))};
  const auto over = ducked_gain(core::Animatable<float>::constant(1.0f), s, e, wide, g);
  ASSERT_TRUE(over.has_value());
  EXPECT_EQ(points(*over),
            (std::vector<std::pair<double, float>>{{0.0, 1.0f}, {0.0, 1.0f}, {0.0, g}, {8.0, g}, {8.0, 1.0f}}));

  // Speech that misses the clip leaves it alone; touching its start or end is missing it.
  const core::TimeRange misses[] = {core::TimeRange::create(Time::create(10, 1), Time::create(1, 1)),
                                    core::TimeRange::create(Time::create(1, 1), Time::create(1, 1))};
  for (const core::TimeRange& r : misses)
    EXPECT_FALSE(ducked_gain(curve, s, e, std::span(&r, 1), g).has_value()) << r.start.as_secs_f64();
}

// A suite of its own to gtest, so the Editor and its folder are made anew for it.
class Ducking : public AudioPane {};

TEST_F(Ducking, MusicDropsTwelveDecibelsUnderGeneratedSpeech) {
  // Dialogue: 440 Hz at 2-4 s and 6-7 s of 10 s; music at -6 dB over all of it, and
  // a second music clip at 12-14 s that no speech reaches, at -10 dB.
  const test::ScratchDir dir("audio-pane-duck");
  const fs::path wav = dir / "dialogue.wav";
  // The two between() terms switch the tone on for the two stretches of speech and leave silence
  // elsewhere.
  ASSERT_TRUE(test::make_media(
      {"-f", "lavfi", "-i", "aevalsrc=exprs=0.5*sin(2*PI*440*t)*(between(t\\,2\\,4)+between(t\\,6\\,7)):s=48000:d=10",
       "-c:a", "pcm_s16le", wav.string()}));
  auto decoded = ingest::load_or_build_pcm_cache(wav, dir / "cache");
  ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
  app().media.pcm["dialogue"] = std::make_shared<const audio::AudioBuffer>(std::move(*decoded));
  app().media.pcm["music"] = sound(14.0, [](double) { return true; });
  // About 0.501 and 0.316 as factors. Two different gains show that the ducking multiplies what is
  // there and that the tail keeps its own.
  const float minus6 = std::pow(10.0f, -6.0f / 20.0f), minus10 = std::pow(10.0f, -10.0f / 20.0f);
  core::Clip bed = media_clip("bed", 0.0, 10.0, "music"), tail = media_clip("tail", 12.0, 2.0, "music");
  bed.gain = core::Animatable<float>::constant(minus6);
  tail.gain = core::Animatable<float>::constant(minus10);
  core::Project p = project_with_lanes({{media_clip("talk", 0.0, 10.0, "dialogue")}, {bed, tail}});
  p.sequences[0].tracks[3].locked = true;  // ducking reaches locked music too
  use(std::move(p));

  AudioPaneUi pane(app());
  const std::size_t depth = undo_depth();
  pane.harness.click("Duck music under dialogue");
  EXPECT_EQ(app().edit.status_line, "Ducked music -12 dB under 2 speech regions");
  EXPECT_EQ(undo_depth(), depth + 1);
  const core::Track& music = sequence().tracks[3];
  EXPECT_EQ(music.clips[1].gain, core::Animatable<float>::constant(minus10)) << "no speech reaches it";
  EXPECT_EQ(sequence().tracks[1].clips[0].gain, core::Animatable<float>::constant(1.0f)) << "the dialogue is ducked";

  const core::Animatable<float>& gain = music.clips[0].gain;
  ASSERT_TRUE(gain.is_keyframed());
  const Keys& keys = *gain.keyframes();
  // One keyframe at 0 and four for each of the two speech regions.
  ASSERT_EQ(keys.size(), 9u);
  EXPECT_EQ(keys[0].time, Time::ZERO);
  const double edges[] = {2.0, 4.0, 6.0, 7.0};
  for (std::size_t r = 0; r < 2; ++r) {
    // The first region has keyframes 1 to 4 and the second 5 to 8. Within a region they are the
    // start of the ramp down, the ducked level reached, the ducked level left, and the gain
    // restored.
    const core::Keyframe<float>* k = &keys[1 + 4 * r];
    // The detector pads the sound by 50 ms before it and 80 ms after it.
    EXPECT_NEAR(k[1].time.as_secs_f64(), edges[2 * r] - 0.05, 0.03);
    EXPECT_NEAR(k[2].time.as_secs_f64(), edges[2 * r + 1] + 0.08, 0.03);
    // The edges depend on the detector and get a tolerance, but the ramp is laid out in exact time
    // and must match exactly.
    EXPECT_EQ(k[1].time - k[0].time, kDuckRamp);
    EXPECT_EQ(k[3].time - k[2].time, kDuckRamp);
  }
  const auto db_at = [&](double t) { return 20.0 * std::log10(gain.value_at(core::time_from_secs(t))); };
  // These times lie clear of the ramps. 5 s, for one, falls between the first region, restored by
  // about 4.33 s, and the second, whose ramp starts at about 5.7 s.
  for (const double t : {0.5, 5.0, 9.0}) EXPECT_NEAR(db_at(t), -6.0, 0.01) << t;
  // Inside the speech the factors multiply, so the decibels add: -6 and -12 make -18.
  for (const double t : {3.0, 6.5}) EXPECT_NEAR(db_at(t), -18.0, 0.01) << t;

  // A single undo brings back the constant gain, so all the keyframes were written in one step.
  ASSERT_TRUE(core::history_undo(app().edit.history));
  EXPECT_EQ(sequence().tracks[3].clips[0].gain, core::Animatable<float>::constant(minus6));
}

// In turn: a second lane with no music in it, dialogue that holds no sound, and dialogue that is
// muted.
TEST_F(Ducking, RefusalsChangeNothing) {
  app().media.pcm["quiet"] = sound(4.0, [](double) { return false; });
  app().media.pcm["tone"] = sound(4.0, [](double) { return true; });
  struct Case {
    std::vector<std::vector<core::Clip>> lanes;
    bool mute_dialogue;
    const char* status;
  };
  const Case cases[] = {
      {{{media_clip("d", 0.0, 4.0, "tone")}, {}}, false, "Need a dialogue track and at least one music track"},
      {{{media_clip("d", 0.0, 4.0, "quiet")}, {media_clip("m", 0.0, 4.0, "tone")}},
       false,
       "No speech detected to duck under"},
      {{{media_clip("d", 0.0, 4.0, "tone")}, {media_clip("m", 0.0, 4.0, "tone")}}, true, "Dialogue track is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    core::Project p = project_with_lanes(c.lanes);
    // tracks[1] is a1, the dialogue in each case.
    p.sequences[0].tracks[1].muted = c.mute_dialogue;
    use(std::move(p));
    AudioPaneUi pane(app());
    const std::size_t depth = undo_depth();
    pane.harness.click("Duck music under dialogue");
    EXPECT_EQ(app().edit.status_line, c.status);
    // Unlike a refused lane removal, a refused ducking leaves no step and the project is not
    // marked dirty.
    EXPECT_EQ(undo_depth(), depth);
    EXPECT_FALSE(app().edit.dirty);
  }
}

}  // namespace
}  // namespace quarn::ui
