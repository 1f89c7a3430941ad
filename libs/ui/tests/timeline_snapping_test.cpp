// Snapping: the threshold, strict comparison, tie order and the candidate walk.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "quarn/core/document/project.hpp"
#include "quarn/ui/timeline/snapping.hpp"

namespace quarn::ui {
namespace {

using core::Time;

// Gives `n` nanoseconds as a rational time, so a table row can step just inside the threshold
// without going through floating point.
Time ns(std::int64_t n) { return Time::create(n, 1'000'000'000); }
Time time_secs(double s) { return core::time_from_secs(s); }

// The clip edges the tests below measure against: 1 and 6, 8 and 10 on the first track, 6 and 7 on
// the second. Moving a clip or swapping the tracks changes the expected snap results and the
// expected walk order.
core::Sequence three_clip_sequence() {
  // The sequence is copied out before the temporary project is destroyed at the end of the
  // statement.
  core::Sequence seq = core::Project::create().sequences.at(0);
  core::Track v = core::Track::create("v1", core::TrackKind::Video);
  v.clips = {core::Clip::create("a", "s", Time::ZERO, time_secs(5), time_secs(1)),   // 1..6
             core::Clip::create("b", "s", Time::ZERO, time_secs(2), time_secs(8))};  // 8..10
  core::Track a = core::Track::create("a1", core::TrackKind::Audio);
  // Starts where the first clip ends, in another representation of 6 s.
  a.clips = {core::Clip::create("c", "s", Time::ZERO, time_secs(1), (Time{12, 2}))};
  seq.tracks = {v, a};
  return seq;
}

TEST(TimelineSnapping, Threshold) {
  struct Case {
    float pps, px;
    Time threshold;
  };
  // Pixels divided by pixels per second gives seconds: 10 / 5000 is 0.002 s. Scales below 0.05
  // count as 0.05, so 0.01 gives 10 / 0.05 = 200 s. A NaN scale ends at the same 200 s, because
  // fmax returns the operand that is a number.
  for (const Case c : {Case{100, 10, time_secs(0.1)}, Case{0.01f, 10, time_secs(200)}, Case{0.05f, 10, time_secs(200)},
                       Case{5000, 10, time_secs(0.002)}, Case{100, 0, Time::ZERO},
                       Case{std::numeric_limits<float>::quiet_NaN(), 10, time_secs(200)}}) {
    SCOPED_TRACE(c.pps);
    TimelineViewState v;
    v.pixels_per_second = c.pps;
    v.snap_distance_px = c.px;
    // Through single precision: 10 / 100 is 0.1f, which is 0.100000001490116 s.
    EXPECT_EQ(snap_threshold(v), core::time_from_secs(static_cast<double>(c.px / std::fmax(c.pps, 0.05f))));
    // Holds the result to the seconds written in the table as well; the tolerance absorbs the
    // single-precision division.
    EXPECT_NEAR(snap_threshold(v).as_secs_f64(), c.threshold.as_secs_f64(), 1e-6);
  }
}

TEST(TimelineSnapping, Table) {
  const core::Sequence seq = three_clip_sequence();
  TimelineViewState view;  // 100 px/s, 10 px: threshold 0.1 s
  // Taken from the function rather than written as 0.1 s, so the first two rows sit exactly on the
  // limit and one nanosecond inside it.
  const Time th = snap_threshold(view);
  TimelineViewState off = view;
  off.snapping = false;
  TimelineViewState zero = view;
  zero.snap_distance_px = 0;
  TimelineViewState coarse = view;
  coarse.pixels_per_second = 0.01f;  // counts as 0.05: 200 s
  struct Case {
    const char* name;
    const TimelineViewState* view;
    Time t;
    // Mostly 50 s, far outside the 0.1 s reach of the tested times, so that the playhead takes
    // part only in the rows about it.
    Time playhead;
    // Null leaves just zero and the playhead as candidates.
    const core::Sequence* seq;
    std::optional<std::string_view> exclude;
    Time expected;
  };
  // In the coarse row the 200 s threshold reaches every clip edge and zero from 150 s. The edge at
  // 10 s wins, being 140 s away against 150 s for zero, while the playhead is 850 s away.
  const Case cases[] = {
      {"exactly one threshold away stays", &view, time_secs(1) + th, time_secs(50), &seq, {}, time_secs(1) + th},
      {"a nanosecond closer snaps", &view, time_secs(1) + th - ns(1), time_secs(50), &seq, {}, time_secs(1)},
      {"snapping off", &off, time_secs(1.01), time_secs(50), &seq, {}, time_secs(1.01)},
      {"distance 0 snaps nothing, not even an equal time", &zero, time_secs(1), time_secs(50), &seq, {}, time_secs(1)},
      {"nearest wins", &view, time_secs(7.95), time_secs(50), &seq, {}, time_secs(8)},
      {"zero before the playhead at equal distance", &view, time_secs(0.05), time_secs(0.1), &seq, {}, Time::ZERO},
      {"the playhead before clip edges", &view, time_secs(1.05), time_secs(1.1), &seq, {}, time_secs(1.1)},
      {"excluded clip is skipped", &view, time_secs(1.02), time_secs(50), &seq, "a", time_secs(1.02)},
      {"negative time snaps to zero", &view, time_secs(-0.05), time_secs(50), &seq, {}, Time::ZERO},
      {"no sequence: zero", &view, time_secs(0.03), time_secs(50), nullptr, {}, Time::ZERO},
      {"no sequence: playhead", &view, time_secs(49.95), time_secs(50), nullptr, {}, time_secs(50)},
      {"no sequence: no clip edge", &view, time_secs(1.01), time_secs(50), nullptr, {}, time_secs(1.01)},
      {"coarse zoom uses 0.05 px/s", &coarse, time_secs(150), time_secs(1000), &seq, {}, time_secs(10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Time got = snap_time_to_candidates(*c.view, c.t, SnapCandidates{c.seq, c.playhead, c.exclude});
    EXPECT_EQ(got, c.expected);  // the same fields, not merely the same value
  }
}

// Both edges lie 0.02 s from 6.02 s. A later candidate must be strictly nearer to replace an
// earlier one, so the first track's 6/1 stands.
TEST(TimelineSnapping, TieKeepsTheFirstCandidatesRepresentation) {
  const core::Sequence seq = three_clip_sequence();
  TimelineViewState view;
  // Clip a ends at 6/1 on the first track, clip c starts at 12/2 on the second.
  const Time got = snap_time_to_candidates(view, time_secs(6.02), SnapCandidates{&seq, time_secs(50), {}});
  EXPECT_EQ(got, (Time{6, 1}));
  // With clip a excluded, its 6/1 is no longer offered and the equal time 12/2 from clip c is
  // returned with its own fields.
  const Time without_a = snap_time_to_candidates(view, time_secs(6.02), SnapCandidates{&seq, time_secs(50), "a"});
  EXPECT_EQ(without_a, (Time{12, 2}));
}

// One given target follows the same rules as the candidate list: 0.05 s away snaps, exactly one
// threshold away stays, and nothing moves with snapping off.
TEST(TimelineSnapping, SingleTarget) {
  TimelineViewState view;
  EXPECT_EQ(snap_time_to(view, time_secs(2.05), time_secs(2)), time_secs(2));
  EXPECT_EQ(snap_time_to(view, time_secs(2) + snap_threshold(view), time_secs(2)), time_secs(2) + snap_threshold(view));
  view.snapping = false;
  EXPECT_EQ(snap_time_to(view, time_secs(2.05), time_secs(2)), time_secs(2.05));
}

// This order decides ties: zero, the playhead, then each track's clips in turn, start before end.
// Excluding b drops 8 and 10, and equal times are not merged, so 6/1 and 12/2 both appear.
TEST(TimelineSnapping, WalkOrder) {
  const core::Sequence seq = three_clip_sequence();
  std::vector<Time> seen;
  SnapCandidates{&seq, time_secs(3), "b"}.walk([&](Time t) { seen.push_back(t); });
  EXPECT_EQ(seen,
            (std::vector<Time>{Time::ZERO, time_secs(3), time_secs(1), time_secs(6), (Time{12, 2}), time_secs(7)}));
}

}  // namespace
}  // namespace quarn::ui
