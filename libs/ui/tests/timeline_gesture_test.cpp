// Scripted pointer gestures over the timeline widget in the headless toolkit: the
// event lists that drags, clicks and band presses produce.
#include <gtest/gtest.h>

#include "quarn/ui/paint/recording_painter.hpp"
#include "quarn/ui/testing/harness.hpp"
#include "quarn/ui/timeline/bands.hpp"
#include "quarn/ui/timeline/interaction.hpp"
#include "quarn/ui/timeline/timeline_view.hpp"
#include "support/timeline_fixtures.hpp"

namespace quarn::ui {
namespace {
using fixtures::media_clip;
using fixtures::track;

using core::Time;
namespace ev = timeline_event;

// The widget at (0, 0), 800 x 400: lanes from x 140 (100 px per second), the ruler
// down to y 32, lane i from 32 + i * (track height + 4).
class Gestures : public ::testing::Test {
 protected:
  void SetUp() override {
    input.view = &view;
    harness.set_ui([this] {
      RecordingPainter p;
      ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
      ImGui::SetCursorScreenPos(ImVec2(0, 0));
      ImGui::BeginChild("timeline_host", ImVec2(800, 400), false, ImGuiWindowFlags_NoScrollbar);
      TimelineOutput out = timeline_view_ui(input, p, &hits);
      for (TimelineEvent& e : out.events) events.push_back(std::move(e));
      ImGui::EndChild();
      ImGui::PopStyleVar();
    });
  }
  void tracks(std::vector<core::Track> t) {
    input.project = core::Project::create();
    input.project.sequences.at(0).tracks = std::move(t);
  }
  // Press at `from`, move to `to` over `frames` frames, release; modifiers as given
  // at the press, then `later` from the second frame of the move on.
  void drag(ImVec2 from, ImVec2 to, int frames, Modifiers at_press = {}, Modifiers later = {}) {
    ImGuiIO& io = ImGui::GetIO();
    set_mods(at_press);
    harness.move_to(from);
    harness.frames(2);
    io.MouseDown[0] = true;
    harness.frame();
    for (int i = 1; i <= frames; ++i) {
      if (i == 2) set_mods(later);
      const float t = static_cast<float>(i) / static_cast<float>(frames);
      io.MousePos = ImVec2(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t);
      harness.frame();
    }
    io.MouseDown[0] = false;
    harness.frame();
    set_mods({});
  }
  void set_mods(Modifiers m) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyAlt = m.alt;
    io.KeyShift = m.shift;
    io.KeyCtrl = m.ctrl;
  }
  template <class E>
  std::vector<E> only() const {
    std::vector<E> out;
    for (const TimelineEvent& e : events) {
      if (const E* x = std::get_if<E>(&e)) out.push_back(*x);
    }
    return out;
  }

  testing::Harness harness{testing::HarnessOptions{ImVec2(820, 420)}};
  TimelineViewState view;
  TimelineInput input;
  TimelineHits hits;
  std::vector<TimelineEvent> events;
};

TEST_F(Gestures, RulerDragSeeksEveryFrameNeverBeforeZero) {
  tracks({track("v1", core::TrackKind::Video), track("a1", core::TrackKind::Audio)});
  drag({400, 16}, {60, 16}, 6);
  const std::vector<ev::Seek> seeks = only<ev::Seek>();
  ASSERT_GE(seeks.size(), 4u);
  for (const ev::Seek& s : seeks) EXPECT_GE(s.time, Time::ZERO);
  EXPECT_EQ(seeks.back().time, Time::ZERO);  // the pointer ended left of the lanes
  EXPECT_TRUE(std::holds_alternative<timeline_drag::Idle>(view.drag));
}

TEST_F(Gestures, MoveOfAnUnselectedClipSelectsItFirstAndLatchesAlt) {
  tracks({track("v1", core::TrackKind::Video, {media_clip("c1", 1.0, 2.0)}), track("a1", core::TrackKind::Audio)});
  // The body of c1 spans x 240..440 on lane 0 (y 36..100); Alt is let go mid-drag.
  drag({300, 60}, {400, 60}, 5, Modifiers{.alt = true}, Modifiers{});
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front(), TimelineEvent(ev::SelectClip{"c1", false, true}));
  const std::vector<ev::MoveClips> moves = only<ev::MoveClips>();
  ASSERT_FALSE(moves.empty());
  for (const ev::MoveClips& m : moves) {
    EXPECT_TRUE(m.clip_ids.empty());
    EXPECT_TRUE(m.ignore_links);
    EXPECT_EQ(m.target_track, 0u);
  }
  // Grabbed 0.6 s in at 1.6 s, let go at 2.6 s (pixels in single precision).
  EXPECT_NEAR(moves.back().start.as_secs_f64(), 2.0, 1e-6);
}

TEST_F(Gestures, GroupMoveStopsAtTheFloor) {
  tracks({track("v1", core::TrackKind::Video, {media_clip("c1", 2.0, 1.0), media_clip("c2", 5.0, 1.0)}),
          track("a1", core::TrackKind::Audio)});
  input.selection.clip_ids = {"c1", "c2"};
  EXPECT_EQ(group_move_floor(input.project, 0, "c2", std::vector<std::string>{"c1", "c2"}, false), (Time{3, 1}));
  drag({690, 60}, {150, 60}, 6);
  const std::vector<ev::MoveClips> moves = only<ev::MoveClips>();
  ASSERT_FALSE(moves.empty());
  EXPECT_EQ(moves.back().clip_id, "c2");
  EXPECT_EQ(moves.back().start, (Time{3, 1}));
  for (const ev::MoveClips& m : moves) EXPECT_GE(m.start, (Time{3, 1}));
  EXPECT_TRUE(only<ev::SelectClip>().empty());  // already selected
}

TEST_F(Gestures, TrimPulledBeforeZeroGivesZero) {
  tracks({track("v1", core::TrackKind::Video, {media_clip("c1", 1.0, 3.0)}), track("a1", core::TrackKind::Audio)});
  drag({242, 60}, {20, 60}, 5);  // the left trim zone of c1 (x 240..246)
  const std::vector<ev::TrimClip> trims = only<ev::TrimClip>();
  ASSERT_FALSE(trims.empty());
  EXPECT_TRUE(trims.back().start_edge);
  EXPECT_EQ(trims.back().time, Time::ZERO);
}

TEST_F(Gestures, ShiftBoxKeepsTheEarlierSelectionFirst) {
  tracks({track("v1", core::TrackKind::Video, {media_clip("c1", 1.0, 1.0), media_clip("c2", 4.0, 1.0)}),
          track("a1", core::TrackKind::Audio, {media_clip("c3", 1.0, 1.0)})});
  input.selection.clip_ids = {"c2"};
  // From empty space right of c1 down over c1 and c3.
  drag({380, 34}, {200, 150}, 5, Modifiers{.shift = true}, Modifiers{.shift = true});
  const std::vector<ev::SelectClips> boxes = only<ev::SelectClips>();
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back().clip_ids, (std::vector<std::string>{"c2", "c1", "c3"}));
}

TEST_F(Gestures, BandDragOnA30PxBandShiftsKeyframesAndStopsAtZero) {
  view.track_height = 46.0f;  // body 38 px, band 30 px
  core::Clip c = media_clip("c1", 1.0, 4.0);
  c.gain = core::Animatable<float>::keyframed(
      {{Time::ZERO, 0.5f, core::Interpolation::Linear}, {Time{4, 1}, 1.0f, core::Interpolation::Linear}});
  tracks({track("v1", core::TrackKind::Video), track("a1", core::TrackKind::Audio, {c})});
  harness.frame();
  ASSERT_EQ(hits.bands.size(), 1u);
  const BandHit band = hits.bands[0];
  ASSERT_FLOAT_EQ(band.rect.max.y - band.rect.min.y, 30.0f);
  // On the curve half-way (gain 0.75), then 10 px down in one frame.
  const float x = 440.0f;
  const float y = band_y(0.75f, kGainBandRange, band.rect.min.y, band.rect.max.y);
  ImGuiIO& io = ImGui::GetIO();
  harness.move_to({x, y});
  io.MouseDown[0] = true;
  harness.frame();
  io.MousePos = {x, y + 10.0f};
  harness.frame();
  io.MouseDown[0] = false;
  harness.frame();
  const std::vector<ev::SetClipGain> gains = only<ev::SetClipGain>();
  ASSERT_EQ(gains.size(), 1u);
  const auto* keys = gains[0].gain.keyframes();
  ASSERT_NE(keys, nullptr);
  ASSERT_EQ(keys->size(), 2u);
  EXPECT_FLOAT_EQ((*keys)[0].value, 0.0f);  // 0.5 - 2/3 stops at 0
  EXPECT_NEAR((*keys)[1].value, 1.0f - 2.0f / 3.0f, 1e-5);
  EXPECT_EQ((*keys)[1].time, (Time{4, 1}));
}

TEST_F(Gestures, AltPressOnAConstantGainAddsOneKeyframe) {
  tracks({track("v1", core::TrackKind::Video), track("a1", core::TrackKind::Audio, {media_clip("c1", 1.0, 4.0)})});
  harness.frame();
  ASSERT_EQ(hits.bands.size(), 1u);
  const BandHit band = hits.bands[0];
  const float y = band_y(1.0f, kGainBandRange, band.rect.min.y, band.rect.max.y);
  drag({340, y}, {340, y + 8.0f}, 2, Modifiers{.alt = true}, Modifiers{.alt = true});
  const std::vector<ev::SetClipGain> gains = only<ev::SetClipGain>();
  ASSERT_FALSE(gains.empty());
  const auto* keys = gains.front().gain.keyframes();
  ASSERT_NE(keys, nullptr);
  ASSERT_EQ(keys->size(), 1u);
  EXPECT_EQ((*keys)[0].time, (Time{1, 1}));  // x 340 is 2 s, 1 s into the clip
  EXPECT_FLOAT_EQ((*keys)[0].value, 1.0f);
  EXPECT_TRUE(std::holds_alternative<timeline_drag::Idle>(view.drag));
}

TEST_F(Gestures, ClickOnALockedClipSelectsButPressStartsNoDrag) {
  core::Track locked = track("v1", core::TrackKind::Video, {media_clip("c1", 1.0, 2.0)});
  locked.locked = true;
  tracks({std::move(locked), track("a1", core::TrackKind::Audio)});
  drag({300, 60}, {400, 60}, 4);
  EXPECT_TRUE(only<ev::MoveClips>().empty());
  harness.move_to({300, 60});
  harness.frames(20);
  ImGui::GetIO().MouseDown[0] = true;
  harness.frame();
  ImGui::GetIO().MouseDown[0] = false;
  harness.frame();
  EXPECT_EQ(only<ev::SelectClip>(), (std::vector<ev::SelectClip>{{"c1", false, false}}));
  EXPECT_EQ(only<ev::SetActiveTrack>(), (std::vector<ev::SetActiveTrack>{{"v1"}}));
}

// Where a press starts: c1 is 200 px wide (x 240..440), c2 20 px (x 540..560). The
// trim zones are min(0.2 w, 6) px inside each end, both edges inclusive.
TEST_F(Gestures, PressPositionPicksTrimMoveOrBox) {
  tracks({track("v1", core::TrackKind::Video, {media_clip("c1", 1.0, 2.0), media_clip("c2", 4.0, 0.2)}),
          track("a1", core::TrackKind::Audio)});
  enum class Start { Move, TrimStart, TrimEnd, Box };
  struct Case {
    float x;
    Start want;
  };
  // Screen x: c1 spans 240..440, c2 540..560.
  const Case cases[] = {
      {240, Start::TrimStart},     // the clip's left edge
      {246, Start::TrimStart},     // the 6 px cap, inclusive
      {247, Start::Move},          // within 0.2 w = 40 px, past the cap
      {433, Start::Move},          // the same at the right end
      {434, Start::TrimEnd},       // the right zone's left edge
      {440, Start::TrimEnd},       // the clip's right edge exactly
      {441, Start::Box},           // past it
      {543.5f, Start::TrimStart},  // a 20 px clip's zones are 4 px, not 6
      {545.5f, Start::Move},      {554.5f, Start::Move}, {556.5f, Start::TrimEnd},
  };
  for (const Case& c : cases) {
    events.clear();
    harness.frames(30);  // no double click with the previous case
    drag({c.x, 60}, {c.x, 75}, 3);
    const std::vector<ev::TrimClip> trims = only<ev::TrimClip>();
    Start got = Start::Box;
    if (!only<ev::MoveClips>().empty()) got = Start::Move;
    if (!trims.empty()) got = trims.front().start_edge ? Start::TrimStart : Start::TrimEnd;
    if (got == Start::Box) EXPECT_FALSE(only<ev::SelectClips>().empty()) << c.x;
    EXPECT_EQ(static_cast<int>(got), static_cast<int>(c.want)) << "press at x " << c.x;
  }
}

// A secondary click opens the keyframe menu within 8 px of a keyframe's centre
// (inclusive) and closes it anywhere else. The toolkit floors pointer positions, so
// the offsets are whole points.
TEST_F(Gestures, KeyframeMenuOpensWithinTheHitRadius) {
  core::Clip c = media_clip("c1", 1.0, 4.0);
  c.gain = core::Animatable<float>::keyframed(
      {{Time{1, 1}, 0.5f, core::Interpolation::Linear}, {Time{3, 1}, 1.0f, core::Interpolation::Linear}});
  tracks({track("v1", core::TrackKind::Video), track("a1", core::TrackKind::Audio, {c})});
  harness.frame();
  const KeyframeHit* first = nullptr;
  for (const KeyframeHit& k : hits.keyframes) {
    if (k.time == Time{1, 1}) first = &k;
  }
  ASSERT_NE(first, nullptr);
  const ImVec2 centre = first->centre;
  struct Case {
    ImVec2 offset;
    bool opens;
  };
  for (const Case& k : {Case{{8, 0}, true}, Case{{0, -8}, true}, Case{{-8, 0}, true}, Case{{9, 0}, false},
                        Case{{6, 6}, false}, Case{{0, 0}, true}}) {
    events.clear();
    ImGuiIO& io = ImGui::GetIO();
    harness.move_to({centre.x + k.offset.x, centre.y + k.offset.y});
    harness.frames(2);
    io.MouseDown[1] = true;
    harness.frame();
    io.MouseDown[1] = false;
    harness.frame();
    const std::vector<ev::OpenKeyframeMenu> opened = only<ev::OpenKeyframeMenu>();
    ASSERT_EQ(opened.size(), k.opens ? 1u : 0u) << k.offset.x << ", " << k.offset.y;
    if (k.opens) {
      EXPECT_EQ(opened[0].target, (KeyframeMenuTarget{"c1", Time{1, 1}, KeyframeProperty::Gain}));
      EXPECT_EQ(view.keyframe_menu, opened[0].target);
    } else {
      EXPECT_FALSE(view.keyframe_menu.has_value());
    }
  }
}

TEST(TimelineRules, DragTargetTrackKeepsTheKind) {
  std::vector<core::Track> t = {track("v1", core::TrackKind::Video), track("a1", core::TrackKind::Audio),
                                track("v2", core::TrackKind::Video), track("a2", core::TrackKind::Audio)};
  struct Case {
    core::TrackKind kind;
    float y;
    std::size_t expected;
  };
  for (const Case c :
       {Case{core::TrackKind::Video, -5, 0}, Case{core::TrackKind::Audio, -5, 1}, Case{core::TrackKind::Video, 80, 0},
        Case{core::TrackKind::Audio, 10, 1}, Case{core::TrackKind::Video, 160, 2}, Case{core::TrackKind::Audio, 240, 3},
        Case{core::TrackKind::Video, 310, 4}}) {
    EXPECT_EQ(drag_target_track(t, c.kind, c.y, 76.0f), c.expected) << c.y;
  }
}

TEST(TimelineRules, BoxFilterTouchesAndSkipsTheBase) {
  const ClipHit hit{"c1", {{10, 10}, {20, 20}}, Time::ZERO, Time{1, 1}, 0};
  EXPECT_TRUE(box_select_filter({{20, 20}, {30, 30}}, {}, hit));  // corners touch
  EXPECT_FALSE(box_select_filter({{21, 0}, {30, 30}}, {}, hit));
  EXPECT_FALSE(box_select_filter({{0, 0}, {30, 30}}, {"c1"}, hit));
  EXPECT_TRUE(box_select_filter({{0, 0}, {30, 30}}, {"c9"}, hit));
}

TEST(TimelineRules, BandCurveEdits) {
  const auto k = [](std::initializer_list<std::pair<int, float>> v) {
    std::vector<core::Keyframe<float>> keys;
    for (auto [t, x] : v) keys.push_back({Time{t, 1}, x, core::Interpolation::Linear});
    return core::Animatable<float>::keyframed(keys);
  };
  EXPECT_EQ(offset_gain(core::Animatable<float>::constant(0.5f), -1.0f), core::Animatable<float>::constant(0.0f));
  EXPECT_EQ(offset_gain(core::Animatable<float>::constant(1.5f), 1.0f), core::Animatable<float>::constant(2.5f));
  EXPECT_EQ(offset_gain(k({{0, 0.2f}, {1, 1.0f}}), -0.5f), k({{0, 0.0f}, {1, 0.5f}}));
  EXPECT_EQ(move_gain_keyframe(k({{0, 1.0f}, {2, 1.0f}}), Time{2, 1}, Time{1, 1}, 0.25f), k({{0, 1.0f}, {1, 0.25f}}));
  core::Transform half = core::Transform::identity();
  half.opacity = 0.9f;
  const auto shifted = offset_opacity(core::Animatable<core::Transform>::constant(half), 0.5f);
  EXPECT_FLOAT_EQ(shifted.constant_value()->opacity, 1.0f);
  EXPECT_FLOAT_EQ(band_y(1.0f, 2.0f, 10.0f, 40.0f), 25.0f);
  EXPECT_FLOAT_EQ(band_value_from_y(100.0f, 2.0f, 10.0f, 40.0f), 0.0f);
  core::Clip c = media_clip("c", 0, 1);
  EXPECT_TRUE(keyframe_times_of(c, KeyframeProperty::Gain).empty());
  c.gain = k({{0, 1.0f}, {1, 0.5f}});
  EXPECT_EQ(keyframe_times_of(c, KeyframeProperty::Gain), (std::vector<Time>{Time::ZERO, Time{1, 1}}));
}

}  // namespace
}  // namespace quarn::ui
