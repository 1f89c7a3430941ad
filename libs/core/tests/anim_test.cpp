/*
 * Pins down how a float curve is read, edited, shifted in time and turned into plot points.
 * Reading goes by the value of a time, so 1/1 and 2/2 are the same instant, while editing finds
 * keyframes by exact numerator and denominator, so 2/4 does not match 1/2. The edit and rebase
 * tests change a curve and then compare its whole keyframe list, which also catches changes in
 * order and interpolation. The sampling tests check the point count, the points at the edges and
 * the limit that keeps very long eased spans from producing millions of points.
 */
#include "quarn/core/document/anim.hpp"

#include <optional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace quarn::core {
namespace {

using A = Animatable<float>;
using K = Keyframe<float>;

// Fills in the fraction as given, without reducing it. The exact-time tests depend on this, since
// t(2, 4) has to stay different from t(1, 2).
Time t(std::int64_t num, std::uint32_t den = 1) { return Time{num, den}; }

// Goes from 0 at time 0 to 10 at time 2. A keyframe's interpolation shapes the span after it, so
// only the first one's is varied; no span follows the second.
A two_keys(Interpolation first) { return A::keyframed({K{t(0), 0.0f, first}, K{t(2), 10.0f, Interpolation::Linear}}); }

struct SpanCase {
  Interpolation interpolation;
  Time at;
  float expected;
};

TEST(AnimValueAt, SpanBoundariesForEveryInterpolation) {
  // The eased values follow 3u² − 2u³: at time 1/2 u is 0.25, which gives 0.15625 of 10, or
  // 1.5625. One nanosecond before the end the linear value already rounds to 10 as a float, so it
  // is the Hold row at that time, still 0, that separates just before the keyframe from at it.
  const std::vector<SpanCase> cases = {
      // Before the first keyframe, at it, inside, just before and at the next one.
      {Interpolation::Linear, t(-1), 0.0f},
      {Interpolation::Linear, t(0), 0.0f},
      {Interpolation::Linear, t(1), 5.0f},
      {Interpolation::Linear, t(1999999999, 1000000000), 9.999999995f},
      {Interpolation::Linear, t(2), 10.0f},
      {Interpolation::Linear, t(5), 10.0f},
      {Interpolation::EaseInOut, t(-1), 0.0f},
      {Interpolation::EaseInOut, t(0), 0.0f},
      {Interpolation::EaseInOut, t(1, 2), 1.5625f},
      {Interpolation::EaseInOut, t(1), 5.0f},
      {Interpolation::EaseInOut, t(3, 2), 8.4375f},
      {Interpolation::EaseInOut, t(2), 10.0f},
      {Interpolation::Hold, t(0), 0.0f},
      {Interpolation::Hold, t(1), 0.0f},
      {Interpolation::Hold, t(1999999999, 1000000000), 0.0f},
      {Interpolation::Hold, t(2), 10.0f},
      {Interpolation::Hold, t(3), 10.0f},
  };
  for (const SpanCase& c : cases) {
    EXPECT_FLOAT_EQ(two_keys(c.interpolation).value_at(c.at), c.expected)
        << "interpolation " << int(c.interpolation) << " at " << c.at.num << "/" << c.at.den;
  }
}

// EXPECT_FLOAT_EQ above tolerates a few units in the last place. These inputs are exact in binary,
// so here the results must match without tolerance.
TEST(AnimValueAt, ExactHalfWayValuesAreBitExact) {
  EXPECT_EQ(two_keys(Interpolation::Linear).value_at(t(1)), 5.0f);
  EXPECT_EQ(two_keys(Interpolation::EaseInOut).value_at(t(1, 2)), 1.5625f);
  EXPECT_EQ(two_keys(Interpolation::EaseInOut).value_at(t(3, 2)), 8.4375f);
}

TEST(AnimValueAt, ConstantEmptyAndEqualTimes) {
  EXPECT_EQ(A::constant(3.5f).value_at(t(100)), 3.5f);
  // A keyframed curve without keyframes has nothing to interpolate and reads as 0.
  EXPECT_EQ(A::keyframed({}).value_at(t(1)), 0.0f);
  // Two keyframes at the same instant in value (1/1 and 2/2): at and after it the
  // later one decides, before it the earlier one's span applies.
  const A a = A::keyframed({K{t(0), 0.0f, Interpolation::Linear}, K{t(1), 4.0f, Interpolation::Linear},
                            K{t(2, 2), 8.0f, Interpolation::Linear}, K{t(2), 10.0f, Interpolation::Linear}});
  EXPECT_EQ(a.value_at(t(1)), 8.0f);
  // Halfway from 0 to 4 gives 2, so the span ends at the earlier of the two coinciding keyframes.
  // On the next line, halfway from 8 to 10 gives 9, so the following span starts at the later one.
  EXPECT_EQ(a.value_at(t(1, 2)), 2.0f);
  EXPECT_EQ(a.value_at(t(3, 2)), 9.0f);
}

TEST(AnimEdit, SetAtInsertsOrReplacesByExactTime) {
  A a = A::keyframed({K{t(1, 2), 1.0f, Interpolation::Hold}});
  a.set_at(t(1, 2), 2.0f);
  ASSERT_EQ(a.keyframes()->size(), 1u);
  EXPECT_EQ((*a.keyframes())[0].value, 2.0f);
  // Replacing a keyframe changes its value only; the Hold it had before stays.
  EXPECT_EQ((*a.keyframes())[0].interpolation, Interpolation::Hold);
  // 2/4 equals 1/2 in value but not in form, so a second keyframe is added. It is placed before
  // the existing one and is Linear, not a copy of its neighbour's Hold.
  a.set_at(t(2, 4), 3.0f);
  ASSERT_EQ(a.keyframes()->size(), 2u);
  EXPECT_EQ((*a.keyframes())[0].time, t(2, 4));
  EXPECT_EQ((*a.keyframes())[0].interpolation, Interpolation::Linear);
  EXPECT_EQ((*a.keyframes())[1].time, t(1, 2));
  a.set_at(t(5), 4.0f);
  EXPECT_EQ(a.keyframes()->back().time, t(5));

  A c = A::constant(1.0f);
  // On a constant the time is ignored: the constant itself changes and no keyframe appears.
  c.set_at(t(3), 2.0f);
  EXPECT_FALSE(c.is_keyframed());
  EXPECT_EQ(*c.constant_value(), 2.0f);
}

TEST(AnimEdit, StartKeyframing) {
  A c = A::constant(0.25f);
  // The constant becomes a single Linear keyframe at the given time, so the curve reads the same
  // as before.
  c.start_keyframing(t(3));
  ASSERT_TRUE(c.is_keyframed());
  EXPECT_TRUE(keyframes_eq(*c.keyframes(), {K{t(3), 0.25f, Interpolation::Linear}}));
  A k = two_keys(Interpolation::Hold);
  // A curve that already has keyframes is left as it is, and nothing is added at time 7.
  k.start_keyframing(t(7));
  EXPECT_EQ(k, two_keys(Interpolation::Hold));
}

TEST(AnimEdit, MoveKeyframe) {
  A a = A::keyframed({K{t(0), 0.0f, Interpolation::Hold}, K{t(1), 1.0f, Interpolation::EaseInOut},
                      K{t(2), 2.0f, Interpolation::Linear}});
  EXPECT_FALSE(a.move_keyframe(t(5), t(6)));
  EXPECT_FALSE(a.move_keyframe(t(2, 2), t(6)));  // 2/2 is not exactly 1/1
  // The first keyframe moves past both others, so the list has to be put back in time order. Its
  // value and its Hold travel with it.
  EXPECT_TRUE(a.move_keyframe(t(0), t(3)));
  EXPECT_TRUE(keyframes_eq(*a.keyframes(), {K{t(1), 1.0f, Interpolation::EaseInOut},
                                            K{t(2), 2.0f, Interpolation::Linear}, K{t(3), 0.0f, Interpolation::Hold}}));
  // Onto another keyframe's exact time: that keyframe is replaced whole.
  EXPECT_TRUE(a.move_keyframe(t(1), t(2)));
  // The moved keyframe keeps its own value 1 and EaseInOut, and the one that stood at 2 is gone,
  // so three keyframes become two.
  EXPECT_TRUE(
      keyframes_eq(*a.keyframes(), {K{t(2), 1.0f, Interpolation::EaseInOut}, K{t(3), 0.0f, Interpolation::Hold}}));
  A c = A::constant(1.0f);
  EXPECT_FALSE(c.move_keyframe(t(0), t(1)));
  A e = A::keyframed({});
  EXPECT_FALSE(e.move_keyframe(t(0), t(1)));
}

TEST(AnimEdit, RemoveKeyframe) {
  A a = two_keys(Interpolation::Linear);
  // 4/2 is the same instant as the keyframe at 2 but not the same fraction, so nothing is removed.
  EXPECT_FALSE(a.remove_keyframe(t(4, 2)));
  EXPECT_TRUE(a.remove_keyframe(t(0)));
  EXPECT_TRUE(a.is_keyframed());
  // Taking out the last keyframe turns the curve into a constant with that keyframe's value, 10,
  // instead of leaving an empty list that would read as 0.
  EXPECT_TRUE(a.remove_keyframe(t(2)));
  ASSERT_FALSE(a.is_keyframed());
  EXPECT_EQ(*a.constant_value(), 10.0f);
  EXPECT_FALSE(a.remove_keyframe(t(2)));
}

TEST(AnimEdit, ScaledAndEquality) {
  EXPECT_EQ(A::constant(2.0f).scaled(0.5f), A::constant(1.0f));
  // Only values are scaled; times and interpolations come through unchanged.
  const A s = two_keys(Interpolation::EaseInOut).scaled(2.0f);
  EXPECT_TRUE(
      keyframes_eq(*s.keyframes(), {K{t(0), 0.0f, Interpolation::EaseInOut}, K{t(2), 20.0f, Interpolation::Linear}}));
  // Times compare exactly, NaN never equals.
  EXPECT_FALSE(keyframes_eq<float>({K{t(1, 2), 1.0f}}, {K{t(2, 4), 1.0f}}));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(keyframes_eq<float>({K{t(1), nan}}, {K{t(1), nan}}));
  EXPECT_NE(A::constant(1.0f), A::keyframed({}));
}

TEST(AnimRebase, CutHeadKeepsOrderAndValues) {
  A a = A::keyframed({K{t(0), 1.0f, Interpolation::Hold}, K{t(1, 2), 2.0f, Interpolation::EaseInOut},
                      K{t(3), 3.0f, Interpolation::Linear}});
  // Each time becomes time minus offset, so 0, 1/2 and 3 turn into -1, -1/2 and 2. Keyframes
  // before the cut are kept at negative times because the span that crosses the cut still needs
  // its starting keyframe.
  a.rebase(t(1));
  EXPECT_TRUE(
      keyframes_eq(*a.keyframes(), {K{t(-1), 1.0f, Interpolation::Hold}, K{t(-1, 2), 2.0f, Interpolation::EaseInOut},
                                    K{t(2), 3.0f, Interpolation::Linear}}));
  // A zero offset leaves times exactly as written.
  A b = A::keyframed({K{t(2, 4), 1.0f}});
  b.rebase(t(0, 1));
  EXPECT_EQ((*b.keyframes())[0].time, t(2, 4));
  // Offset 2/4: 0/1 becomes -2/4 as written, 1/1 becomes 1/2.
  A c = A::keyframed({K{t(0), 1.0f}, K{t(1), 2.0f}});
  c.rebase(t(2, 4));
  EXPECT_EQ((*c.keyframes())[0].time, t(-2, 4));
  EXPECT_EQ((*c.keyframes())[1].time, t(1, 2));
  // Constants are left alone; a moved then re-based keyframe is still found by its
  // new exact time.
  A k = two_keys(Interpolation::Linear);
  ASSERT_TRUE(k.move_keyframe(t(2), t(4)));
  k.rebase(t(1));
  // The keyframes at 0 and 4 are now at -1 and 3, so time 1 is halfway between them and reads 5.
  EXPECT_EQ(k.value_at(t(1)), 5.0f);
  EXPECT_TRUE(k.remove_keyframe(t(3)));
  EXPECT_TRUE(keyframes_eq(*k.keyframes(), {K{t(-1), 0.0f, Interpolation::Linear}}));
  // The free function does the same shift for a single time, including keeping 2/4 unreduced when
  // it is taken from 0.
  EXPECT_EQ(keyframe_time_after_head_cut(t(0), t(2, 4)), t(-2, 4));
}

TEST(AnimSample, HoldLinearAndEase) {
  const Time step = Time::create(10, 1000);
  // A constant has no keyframes and therefore yields no points.
  EXPECT_TRUE(A::constant(1.0f).sample_points(step).empty());
  const auto hold = two_keys(Interpolation::Hold).sample_points(step);
  // A Hold span gives two points at time 2, first the old value 0 and then the new value 10, so
  // that a line drawn through the points jumps straight up instead of sloping.
  ASSERT_EQ(hold.size(), 3u);
  EXPECT_EQ(hold[1], std::make_pair(t(2), 0.0f));
  EXPECT_EQ(hold[2], std::make_pair(t(2), 10.0f));
  // A straight span is fully described by its two ends and needs no points in between.
  EXPECT_EQ(two_keys(Interpolation::Linear).sample_points(step).size(), 2u);

  const A ease = A::keyframed({K{t(0), 0.0f, Interpolation::EaseInOut}, K{t(5, 100), 1.0f, Interpolation::Linear}});
  const auto pts = ease.sample_points(step);
  // 50 ms at a step of 10 ms has four inner points, which with the two keyframes makes six.
  ASSERT_EQ(pts.size(), 6u);
  const std::vector<Time> times = {t(0), t(1, 100), t(1, 50), t(3, 100), t(1, 25), t(5, 100)};
  for (std::size_t i = 0; i < pts.size(); ++i) {
    EXPECT_EQ(pts[i].first, times[i]) << i;
    EXPECT_EQ(pts[i].second, ease.value_at(times[i])) << i;
  }
}

TEST(AnimSample, FarApartKeyframesAreCapped) {
  const Time step = Time::create(10, 1000);
  // Twenty-four hours of easing at 10 ms would be 8.6 million points.
  const A far = A::keyframed({K{t(0), 0.0f, Interpolation::EaseInOut}, K{t(86400), 1.0f, Interpolation::Linear}});
  const auto all = far.sample_points(step);
  EXPECT_LE(all.size(), anim_detail::kMaxCurvePoints + 4);
  // The lower bound keeps the cap from being met by dropping nearly all points of the eased span.
  EXPECT_GT(all.size(), 1000u);
  EXPECT_EQ(all.front().first, t(0));
  EXPECT_EQ(all.back().first, t(86400));
  for (std::size_t i = 1; i < all.size(); ++i) ASSERT_TRUE(all[i - 1].first < all[i].first) << i;

  // Within a clip's span of 10 s, the span is sampled at the full step and bracketed.
  const auto clip = far.sample_points(step, TimeRange{t(0), t(10)});
  // The window starts on the first keyframe, so no separate edge point is added there and index 1
  // is already the first step, 1/100.
  EXPECT_EQ(clip.size(), 1002u);  // keyframe, 999 steps, the span's end, last keyframe
  EXPECT_EQ(clip[1].first, t(1, 100));
  EXPECT_EQ(clip[1000].first, t(10));
  EXPECT_EQ(clip[1000].second, far.value_at(t(10)));

  // A window far inside the span starts with its own edge point.
  const auto mid = far.sample_points(step, TimeRange{t(1000), t(1)});
  // First keyframe, window start at 1000, 99 inner steps of 10 ms within one second, window end at
  // 1001, last keyframe: 103 points.
  ASSERT_EQ(mid.size(), 1 + 1 + 99 + 1 + 1u);
  EXPECT_EQ(mid[1].first, t(1000));
  EXPECT_EQ(mid[1].second, far.value_at(t(1000)));

  // A long window that starts late is capped as well, and still starts at its own edge.
  const auto late = far.sample_points(step, TimeRange{t(2000), t(80000)});
  EXPECT_LE(late.size(), anim_detail::kMaxCurvePoints + 4);
  ASSERT_GT(late.size(), 2u);
  EXPECT_EQ(late[1].first, t(2000));

  // An empty window (a clip of no length) takes no eased points, only the keyframes;
  // a step that is not positive gives no points at all, and neither ever stalls.
  struct Degenerate {
    const char* name;
    Time step;
    std::optional<TimeRange> window;
    std::vector<std::pair<Time, float>> want;
  };
  // The rows with a step of zero show that the step is judged first: even with an empty window
  // they give nothing, not the two keyframes.
  const Degenerate degenerate[] = {
      {"empty window", step, TimeRange{t(1000), t(0)}, {{t(0), 0.0f}, {t(86400), 1.0f}}},
      {"zero step", t(0), std::nullopt, {}},
      {"zero step, empty window", t(0), TimeRange{t(1000), t(0)}, {}},
      {"negative step", t(-1, 100), TimeRange{t(0), t(10)}, {}},
  };
  for (const Degenerate& d : degenerate) {
    const auto got = d.window ? far.sample_points(d.step, *d.window) : far.sample_points(d.step);
    EXPECT_EQ(got, d.want) << d.name;
  }

  // Extreme times from a file: never stalls or overflows.
  const A extreme = A::keyframed({K{t(INT64_MIN + 1), 0.0f, Interpolation::EaseInOut}, K{t(INT64_MAX), 1.0f}});
  // The keyframes are 2^64 − 2 seconds apart, more than a signed 64-bit integer can hold, so
  // subtracting their times directly would overflow.
  EXPECT_LE(extreme.sample_points(step).size(), anim_detail::kMaxCurvePoints + 4);
  EXPECT_LE(extreme.sample_points(step, TimeRange{t(0), t(3600)}).size(), anim_detail::kMaxCurvePoints + 4);
}

TEST(AnimSample, CurvesInsideTheCapAreUnchangedByTheWindow) {
  const Time step = Time::create(10, 1000);
  const A a = A::keyframed({K{t(-5), 0.0f, Interpolation::EaseInOut}, K{t(5), 1.0f, Interpolation::Hold},
                            K{t(6), 0.5f, Interpolation::EaseInOut}, K{t(20), 2.0f, Interpolation::Linear}});
  const auto plain = a.sample_points(step);
  // In order: the keyframe at -5, 999 steps over 10 s, the keyframe at 5, the held value at 6, the
  // keyframe at 6, 1399 steps over 14 s, and the keyframe at 20.
  EXPECT_EQ(plain.size(), 1 + 999 + 1 + 1 + 1 + 1399 + 1u);
  // A window restricts sampling only for curves that would exceed the cap. This one has 2403
  // points, so the one-second window changes nothing.
  EXPECT_EQ(a.sample_points(step, TimeRange{t(0), t(1)}), plain);
}

}  // namespace
}  // namespace quarn::core
