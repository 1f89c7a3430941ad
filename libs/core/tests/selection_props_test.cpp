/*
 * Checks the edits that act on a set of selected clips: transform, crop, speed, gain and
 * keyframes. A test builds the same three-track project, calls an edit with a sequence index, clip
 * ids and often a time on the sequence, then looks the clip up again by id. The edits turn that
 * time into one local to the clip, so with v and a starting at 2 s, sequence time 3 s is local
 * time 1 s.
 */
#include <gtest/gtest.h>

#include "support/edit_fixture.hpp"

namespace quarn::core {
namespace {

using fixtures::clip_by_id;
using fixtures::lanes;
using fixtures::media;
using fixtures::put;
using fixtures::secs;
using fixtures::title;

using Ids = std::vector<std::string>;

// Video clip v over [2, 6) on track 0, audio clip a over [2, 6) on track 1, title t
// on track 2.
Project project() {
  Project p = Project::create();
  Sequence& s = p.sequences[0];
  append_lane(s);
  append_lane(s);
  put(s, 0, media("v", secs(0), secs(4), secs(2)));
  put(s, 1, media("a", secs(0), secs(4), secs(2)));
  put(s, 2, title("t", secs(0), secs(4)));
  return p;
}

// The id must exist in the first sequence, since the lookup is dereferenced unchecked. The
// reference points into p, so a value to be compared after a further edit has to be copied.
const Clip& get(const Project& p, std::string_view id) { return *clip_by_id(p.sequences[0], id); }

TEST(SelectionProps, LocalTimeIsClampedToTheClip) {
  Project p = project();
  p.sequences[0].tracks[0].clips.mut()[0].crop = Animatable<Rect>::keyframed({{secs(1), Rect{}}});
  // Sequence time 1 s is local -1 s and becomes 0; 10 s below is local 8 s and becomes 4 s, the
  // clip's length. With the stored key at 1 s that makes three keys.
  apply_crop_to_selected_clips(p, 0, Ids{"v"}, secs(1), Rect{0.1f, 0.1f, 0.5f, 0.5f});
  apply_crop_to_selected_clips(p, 0, Ids{"v"}, secs(10), Rect{0.2f, 0.2f, 0.5f, 0.5f});
  const auto& keys = *get(p, "v").crop.keyframes();
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys.front().time, Time::ZERO) << "before the start: local 0";
  EXPECT_EQ(keys.back().time, secs(4)) << "after the end: the duration";
}

TEST(SelectionProps, OpacityRotationAndScale) {
  Project p = project();
  // The transform has no keyframes, so setting a value changes the constant and adds no key,
  // whatever the time. Opacity is held to the range 0 to 1.
  apply_opacity_to_selected_clips(p, 0, Ids{"v"}, secs(3), 1.7f);
  EXPECT_EQ(get(p, "v").transform.constant_value()->opacity, 1.0f);
  apply_opacity_to_selected_clips(p, 0, Ids{"v"}, secs(3), -0.2f);
  EXPECT_EQ(get(p, "v").transform.constant_value()->opacity, 0.0f);
  // NaN passes through ordinary range comparisons unnoticed, so it needs a check of its own; the
  // opacity is still 0 afterwards.
  apply_opacity_to_selected_clips(p, 0, Ids{"v"}, secs(3), std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(get(p, "v").transform.constant_value()->opacity, 0.0f);
  // A zero in either component must not reach the document, as the clip would vanish; the scale
  // stays {1, 1}.
  apply_scale_to_selected_clips(p, 0, Ids{"v"}, secs(3), {0.0f, 1.0f});
  EXPECT_EQ(get(p, "v").transform.constant_value()->scale, (std::array<float, 2>{1.0f, 1.0f}));
  apply_rotation_to_selected_clips(p, 0, Ids{"v", "t"}, secs(3), 30.0f);
  EXPECT_EQ(get(p, "t").transform.constant_value()->rotation, 30.0f);
  // Nudges add to the position: x goes 0, 0.25, 0.5 and y goes 0, -0.5, -0.5.
  nudge_selected_clips_position(p, 0, Ids{"v"}, secs(3), {0.25f, -0.5f});
  nudge_selected_clips_position(p, 0, Ids{"v"}, secs(3), {0.25f, 0.0f});
  EXPECT_EQ(get(p, "v").transform.constant_value()->position, (std::array<float, 2>{0.5f, -0.5f}));
  // Position and scale are replaced together, and the rotation of 30 set earlier must survive.
  apply_position_and_scale_to_selected_clips(p, 0, Ids{"v"}, secs(3), {0.0f, 0.0f}, {2.0f, 2.0f});
  EXPECT_EQ(get(p, "v").transform.constant_value()->rotation, 30.0f);
  reset_scale_of_selected_clips(p, 0, Ids{"v"}, secs(3));
  reset_position_of_selected_clips(p, 0, Ids{"v"}, secs(3));
  // The whole transform is compared, so the resets are shown to touch position and scale but leave
  // rotation at 30 and opacity at 0.
  Transform expected;
  expected.rotation = 30.0f;
  expected.opacity = 0.0f;
  EXPECT_EQ(*get(p, "v").transform.constant_value(), expected);
}

TEST(SelectionProps, LocksStopSettersButNotSpeedOrGain) {
  Project p = project();
  p.sequences[0].tracks[0].locked = true;
  p.sequences[0].tracks[1].locked = true;
  apply_position_to_selected_clips(p, 0, Ids{"v"}, secs(3), {0.5f, 0.5f});
  EXPECT_EQ(*get(p, "v").transform.constant_value(), Transform::identity());
  // Speed goes through although v's track is locked; the position edit above did not.
  apply_speed_to_selected_clips(p, 0, Ids{"v", "t"}, 2.0f);
  EXPECT_EQ(get(p, "v").media()->speed, 2.0f);
  EXPECT_EQ(get(p, "t").timeline_duration(), secs(4)) << "a title has no speed";
  // The flag chooses between setting the gain (false) and multiplying it (true).
  apply_gain_to_selected_audio_clips(p, 0, Ids{"a", "v"}, false, 0.5f);
  EXPECT_EQ(get(p, "a").gain, Animatable<float>::constant(0.5f));
  EXPECT_EQ(get(p, "v").gain, Animatable<float>::constant(1.0f)) << "audio tracks only";
}

TEST(SelectionProps, GainScalingAndRefusals) {
  Project p = project();
  p.sequences[0].tracks[1].clips.mut()[0].gain = Animatable<float>::keyframed({{secs(0), 0.5f}, {secs(1), 1.0f}});
  // Scaling multiplies every keyframe and keeps its time: 0.5 and 1.0 become 1.0 and 2.0.
  apply_gain_to_selected_audio_clips(p, 0, Ids{"a"}, true, 2.0f);
  EXPECT_EQ(get(p, "a").gain, Animatable<float>::keyframed({{secs(0), 1.0f}, {secs(1), 2.0f}}));
  const Animatable<float> kept = get(p, "a").gain;
  apply_gain_to_selected_audio_clips(p, 0, Ids{"a"}, true, std::numeric_limits<float>::infinity());
  apply_gain_to_selected_audio_clips(p, 0, Ids{"a"}, false, std::numeric_limits<float>::quiet_NaN());
  // 3e38 is itself a finite float, but 2.0 times it is beyond the largest float, about 3.4e38. The
  // first key's product would still fit, yet neither key changes.
  apply_gain_to_selected_audio_clips(p, 0, Ids{"a"}, true, 3e38f);
  EXPECT_EQ(get(p, "a").gain, kept) << "nothing that is not finite enters the document";
  apply_speed_to_selected_clips(p, 0, Ids{"v"}, std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(get(p, "v").media()->speed, 1.0f);
  // Setting a gain replaces the keyframes with one constant.
  apply_gain_to_selected_audio_clips(p, 0, Ids{"a"}, false, 2.0f);
  EXPECT_EQ(get(p, "a").gain, Animatable<float>::constant(2.0f));
}

TEST(SelectionProps, KeyframeToggles) {
  Project p = project();
  toggle_keyframe_on_selected_clips(p, 0, Ids{"v"}, secs(3), KeyframeProperty::Gain, true);
  EXPECT_FALSE(get(p, "v").gain.is_keyframed()) << "gain keyframes live on audio tracks";

  start_keyframing_selected_clips(p, 0, Ids{"v"}, secs(3), KeyframeProperty::Crop);
  ASSERT_TRUE(get(p, "v").crop.is_keyframed());
  EXPECT_EQ(get(p, "v").crop.keyframes()->at(0).time, secs(1));
  // Sequence time 5 s is local 3 s, so this adds a second key beside the one at local 1 s.
  toggle_keyframe_on_selected_clips(p, 0, Ids{"v"}, secs(5), KeyframeProperty::Crop, true);
  EXPECT_EQ(get(p, "v").crop.keyframes()->size(), 2u);
  toggle_keyframe_on_selected_clips(p, 0, Ids{"v"}, secs(4), KeyframeProperty::Crop, false);
  EXPECT_EQ(get(p, "v").crop.keyframes()->size(), 2u) << "no keyframe at that time";
  // Taking away local 3 s and then local 1 s leaves no key, at which point the crop turns back
  // into a constant.
  toggle_keyframe_on_selected_clips(p, 0, Ids{"v"}, secs(5), KeyframeProperty::Crop, false);
  toggle_keyframe_on_selected_clips(p, 0, Ids{"v"}, secs(3), KeyframeProperty::Crop, false);
  EXPECT_EQ(get(p, "v").crop, Animatable<Rect>::constant(Rect{})) << "the last keyframe leaves its value";

  // A keyframe stored as 2/2 is found at local time 1.
  p.sequences[0].tracks[1].clips.mut()[0].gain = Animatable<float>::keyframed({{Time{2, 2}, 0.25f}, {secs(2), 1.0f}});
  toggle_keyframe_on_selected_clips(p, 0, Ids{"a"}, secs(3), KeyframeProperty::Gain, true);
  EXPECT_EQ(get(p, "a").gain.keyframes()->size(), 2u) << "adding there finds the one stored as 2/2";
  toggle_keyframe_on_selected_clips(p, 0, Ids{"a"}, secs(3), KeyframeProperty::Gain, false);
  EXPECT_EQ(get(p, "a").gain.keyframes()->size(), 1u);

  p.sequences[0].tracks[0].clips.mut()[0].transform =
      Animatable<Transform>::keyframed({{secs(0), Transform::identity()}, {secs(4), Transform{{1.0f, 0.0f}}}});
  // Sequence time 4 s is local 2 s, halfway between the keys at 0 and 4 s, so x is frozen at 0.5.
  flatten_selected_clips_keyframes(p, 0, Ids{"v"}, secs(4), KeyframeProperty::Transform);
  EXPECT_EQ(get(p, "v").transform, Animatable<Transform>::constant(Transform{{0.5f, 0.0f}}));
}

TEST(SelectionProps, EmptyOrUnknownTargetsChangeNothing) {
  Project p = project();
  // Copying a project shares its clip lists until one side asks for write access. The shares_with
  // checks below therefore show that the calls did not even detach a list, which comparing values
  // alone would miss.
  const Project before = p;
  apply_speed_to_selected_clips(p, 0, {}, 2.0f);
  // Sequence 5 does not exist; an index out of range is ignored.
  apply_speed_to_selected_clips(p, 5, Ids{"v"}, 2.0f);
  apply_crop_to_selected_clips(p, 0, Ids{"ghost"}, secs(0), Rect{});
  EXPECT_EQ(p, before);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(p.sequences[0].tracks[i].clips.shares_with(before.sequences[0].tracks[i].clips));
  }
}

}  // namespace
}  // namespace quarn::core
