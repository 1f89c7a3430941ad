/*
 * Checks the functions that write a crop, scale, position or whole transform into a clip at a
 * given time, and those that reset them. Cases start from a fresh sequence whose first track holds
 * clip "c" from 0 to 4 s, call setters on a track and read the clip back. A setter answers with a
 * bool, and a refusal must leave the clip equal to a copy taken before the call. The later tests
 * cover how a write lands on constant and keyframed values, including keyframes stored as
 * unreduced fractions.
 */
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "support/edit_fixture.hpp"

namespace quarn::core {
namespace {

using fixtures::lanes;
using fixtures::media;
using fixtures::put;
using fixtures::secs;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(EditSetters, ClampCropRect) {
  // The origin is brought into the frame first, then the size is cut to the room left: x -0.2
  // becomes 0, width 2.0 becomes 1.0, and at y 0.5 a height of 0.6 shrinks to 0.5.
  EXPECT_EQ(clamp_crop_rect(Rect{-0.2f, 0.5f, 2.0f, 0.6f}), (Rect{0.0f, 0.5f, 1.0f, 0.5f}));
  // An origin too near the edge is pulled back from 0.995 to 0.99, so that a width of 0.01 still
  // fits.
  EXPECT_EQ(clamp_crop_rect(Rect{0.995f, 0.0f, 0.5f, 1.0f}), (Rect{0.99f, 0.0f, 0.01f, 1.0f}));
  // One non-finite number in any of the four fields rejects the whole rectangle instead of being
  // clamped.
  for (Rect bad : {Rect{kNaN, 0, 1, 1}, Rect{0, kInf, 1, 1}, Rect{0, 0, -kInf, 1}, Rect{0, 0, 1, kNaN}}) {
    EXPECT_EQ(clamp_crop_rect(bad), std::nullopt);
  }
}

struct Fixture {
  Sequence s = lanes(1);
  Track& track() { return s.tracks[0]; }
  const Clip& clip() { return s.tracks[0].clips[0]; }
  Fixture() { put(s, 0, media("c", secs(0), secs(4), secs(0))); }
};

TEST(EditSetters, RefusalsLeaveTheClipUnchanged) {
  struct Case {
    const char* what;
    std::function<bool(Track&)> set;
  };
  const std::vector<Case> refused{
      {"crop NaN",
       [](Track& t) {
         return set_clip_crop_at(t, "c", Time::ZERO, Rect{kNaN, 0, 1, 1});
       }},
      {"scale 0",
       [](Track& t) {
         return set_clip_scale_at(t, "c", Time::ZERO, {0.0f, 1.0f});
       }},
      {"scale -1",
       [](Track& t) {
         return set_clip_scale_at(t, "c", Time::ZERO, {1.0f, -1.0f});
       }},
      {"scale inf",
       [](Track& t) {
         return set_clip_scale_at(t, "c", Time::ZERO, {kInf, 1.0f});
       }},
      {"position NaN",
       [](Track& t) {
         return set_clip_position_at(t, "c", Time::ZERO, {kNaN, 0.0f});
       }},
      {"opacity NaN",
       [](Track& t) {
         Transform tr;
         // All other fields keep their defaults, so the refusal can only come from this one value.
         tr.opacity = kNaN;
         return set_clip_transform_at(t, "c", Time::ZERO, tr);
       }},
      {"rotation inf",
       [](Track& t) {
         Transform tr;
         tr.rotation = kInf;
         return set_clip_transform_at(t, "c", Time::ZERO, tr);
       }},
      {"unknown id", [](Track& t) { return reset_clip_crop(t, "nope"); }},
  };
  for (const Case& c : refused) {
    // A new fixture per case keeps a wrongly accepted write from affecting the cases after it.
    Fixture f;
    const Clip before = f.clip();
    EXPECT_FALSE(c.set(f.track())) << c.what;
    EXPECT_EQ(f.clip(), before) << c.what;
  }
  // Every setter refuses a locked track, and an audio track: its clips have no picture.
  const std::vector<std::function<bool(Track&)>> all{
      [](Track& t) { return set_clip_crop_at(t, "c", Time::ZERO, Rect{}); },
      [](Track& t) {
        return set_clip_scale_at(t, "c", Time::ZERO, {2.0f, 2.0f});
      },
      [](Track& t) {
        return set_clip_position_at(t, "c", Time::ZERO, {1.0f, 1.0f});
      },
      [](Track& t) { return set_clip_transform_at(t, "c", Time::ZERO, Transform{}); },
      [](Track& t) { return reset_clip_scale_at(t, "c", Time::ZERO); },
      [](Track& t) { return reset_clip_position_at(t, "c", Time::ZERO); },
      [](Track& t) { return reset_clip_crop(t, "c"); },
  };
  for (const auto& set : all) {
    Fixture f;
    f.track().locked = true;
    EXPECT_FALSE(set(f.track()));
    // The same call must succeed once the lock is gone, which proves that the lock caused the
    // refusal and not the arguments.
    f.track().locked = false;
    EXPECT_TRUE(set(f.track()));
    Track& audio = f.s.tracks[1];
    ASSERT_EQ(audio.kind, TrackKind::Audio);
    // The audio clip carries the same id "c", so the setter cannot be refusing merely because it
    // finds no such clip.
    const Clip sound = put(f.s, 1, media("c", secs(0), secs(4), secs(0)));
    EXPECT_FALSE(set(audio));
    EXPECT_EQ(audio.clips[0], sound);
  }
}

TEST(EditSetters, ConstantAndKeyframedTransforms) {
  Fixture f;
  // Without keyframes the time does not matter: a write at 3 s replaces the constant and creates
  // no keyframe.
  EXPECT_TRUE(set_clip_scale_at(f.track(), "c", secs(3), {2.0f, 0.5f}));
  ASSERT_FALSE(f.clip().transform.is_keyframed());
  EXPECT_EQ(f.clip().transform.constant_value()->scale, (std::array<float, 2>{2.0f, 0.5f}));

  Transform far;
  far.scale = {3.0f, 3.0f};
  far.rotation = 90.0f;
  f.track().clips.mut()[0].transform =
      Animatable<Transform>::keyframed({{secs(0), Transform::identity()}, {secs(2), far}});
  // Between two keyframes the setter inserts a third, filled with the values interpolated there,
  // and replaces only the position. Halfway from 0 to 2 s, scale 1 to 3 gives 2 and rotation 0 to
  // 90 gives 45.
  EXPECT_TRUE(set_clip_position_at(f.track(), "c", secs(1), {0.5f, 0.25f}));
  const auto& keys = *f.clip().transform.keyframes();
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[1].time, secs(1));
  EXPECT_EQ(keys[1].value.position, (std::array<float, 2>{0.5f, 0.25f}));
  EXPECT_EQ(keys[1].value.scale, (std::array<float, 2>{2.0f, 2.0f}));
  EXPECT_EQ(keys[1].value.rotation, 45.0f);

  Transform spun;
  spun.rotation = 720.0f;
  // A keyframe may lie past the clip's 4 s end, and two full turns are stored as 720, not wrapped
  // to 0.
  EXPECT_TRUE(set_clip_transform_at(f.track(), "c", secs(5), spun));
  EXPECT_EQ(f.clip().transform.keyframes()->back().value.rotation, 720.0f);

  f.track().clips.mut()[0].crop = Animatable<Rect>::keyframed({{secs(0), Rect{0.1f, 0, 0.5f, 1}}});
  EXPECT_TRUE(reset_clip_crop(f.track(), "c"));
  EXPECT_EQ(f.clip().crop, Animatable<Rect>::constant(Rect{0, 0, 1, 1}));
}

// A file keeps 2/4 as written; a drag at 1/2 writes that keyframe, never a twin of it.
TEST(EditSetters, DragsWriteTheKeyframeStoredAtTheSameInstant) {
  Transform half;
  half.opacity = 0.5f;
  const std::function<bool(Track&)> drags[] = {
      [](Track& t) {
        return set_clip_position_at(t, "c", Time{1, 2}, {0.5f, 0.25f});
      },
      [](Track& t) {
        return set_clip_scale_at(t, "c", Time{1, 2}, {2.0f, 2.0f});
      },
      [](Track& t) {
        return set_clip_transform_at(t, "c", Time{1, 2}, Transform::identity());
      },
      [](Track& t) {
        return reset_clip_scale_at(t, "c", Time{1, 2});
      },
  };
  for (std::size_t i = 0; i < std::size(drags); ++i) {
    SCOPED_TRACE(i);
    Fixture f;
    // Both keyframes hold the same half-opaque value, so a drag that touched the second one would
    // show up below.
    f.track().clips.mut()[0].transform = Animatable<Transform>::keyframed({{Time{2, 4}, half}, {secs(2), half}});
    ASSERT_TRUE(drags[i](f.track()));
    const auto& keys = *f.clip().transform.keyframes();
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].time, (Time{2, 4})) << "the stored form stays";
    EXPECT_EQ(keys[1].value, half);
  }
  Fixture f;
  f.track().clips.mut()[0].crop = Animatable<Rect>::keyframed({{Time{4, 8}, Rect{0, 0, 1, 1}}});
  ASSERT_TRUE(set_clip_crop_at(f.track(), "c", Time{1, 2}, Rect{0.25f, 0, 0.5f, 1}));
  ASSERT_EQ(f.clip().crop.keyframes()->size(), 1u);
  EXPECT_EQ(f.clip().crop.keyframes()->front().value, (Rect{0.25f, 0, 0.5f, 1}));
}

}  // namespace
}  // namespace quarn::core
