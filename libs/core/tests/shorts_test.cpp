/*
 * Tests three ways of reshaping sequences: turning legacy overlays into title clips, cutting a
 * time range out into a new sequence, and the editor command that does the latter from the in and
 * out points. The first two work on bare sequences built with the edit fixtures. The command tests
 * start from a small EditorState and also check the status line, selection, playhead and undo
 * history.
 */
#include "quarn/core/edit/shorts.hpp"

#include <gtest/gtest.h>

#include "quarn/core/edit.hpp"
#include "support/edit_fixture.hpp"

namespace quarn::core {
namespace {

using namespace fixtures;

// The font size and rotation are fixed here so that the migration test can find the same 48 and 12
// on the resulting clip.
TextOverlay overlay(std::string id, Time start, Time duration, std::string text) {
  TextOverlay o;
  o.id = std::move(id);
  o.text = std::move(text);
  o.font_size = 48.0f;
  o.time_range = TimeRange::create(start, duration);
  Transform t;
  t.rotation = 12.0f;
  o.transform = Animatable<Transform>::constant(t);
  return o;
}

TEST(LegacyOverlays, NoOverlaysLeaveTheSequence) {
  Sequence s = lanes(1);
  put(s, 0, media("v1", secs(0), secs(4), secs(0)));
  const Sequence before = s;
  migrate_legacy_overlays(s);
  EXPECT_EQ(s, before);
}

TEST(LegacyOverlays, BecomeTitleClipsOnFreeVideoTracks) {
  Sequence s = lanes(1);
  s.overlays.push_back(overlay("o1", secs(2), secs(3), "Hello"));
  s.overlays.push_back(overlay("o2", secs(2), secs(3), "World"));
  migrate_legacy_overlays(s);
  EXPECT_TRUE(s.overlays.empty());
  // The second found the first track busy and opened a lane above it.
  ASSERT_EQ(s.tracks.size(), 4u);
  // The new lane takes indexes 0 and 1, which moves the track holding o1 from index 0 to 2. That
  // is why the later overlay is found first.
  ASSERT_EQ(s.tracks[0].clips.size(), 1u);
  ASSERT_EQ(s.tracks[2].clips.size(), 1u);
  EXPECT_EQ(s.tracks[0].clips[0].id, "o2");
  const Clip& c = s.tracks[2].clips[0];
  EXPECT_EQ(c.id, "o1");
  EXPECT_EQ(c.timeline_start, secs(2));
  EXPECT_EQ(c.timeline_duration(), secs(3));
  const auto* title = std::get_if<TitleContent>(&c.content);
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->title.text, "Hello");
  EXPECT_EQ(title->title.font_size, 48.0f);
  EXPECT_EQ(c.transform.value_at(secs(0)).rotation, 12.0f);
  // The clip gets a fade-in of 1/200 s (5 ms), though the overlay helper sets no fade.
  EXPECT_EQ(c.fade_in, Time::create(1, 200));
  EXPECT_FALSE(c.link_id);
}

TEST(LegacyOverlays, KeepTheTrackSortedByStart) {
  Sequence s = lanes(1);
  put(s, 0, media("v1", secs(0), secs(2), secs(10)));
  s.overlays.push_back(overlay("o1", secs(1), secs(2), "A"));
  migrate_legacy_overlays(s);
  // o1 covers [1, 3) and v1 starts at 10, so both fit on one track. o1 must be inserted before v1;
  // appending it would break the start order.
  EXPECT_EQ(ids_on(s.tracks[0]), (std::vector<std::string>{"o1", "v1"}));
}

// Both ends of the range are tested at the exact boundary. With the span [10, 20), a clip ending
// at 10 and one starting at 20 are left out, "covers" is cut to ten seconds, and "inside" moves
// from 12 to 2.
TEST(ShortFromRange, KeepsOverlappingClipsTrimmedToTheSpan) {
  Sequence s = lanes(3);
  put(s, 0, media("ends_at_in", secs(0), secs(10), secs(0)));
  put(s, 0, media("covers", secs(0), secs(40), secs(10), 2.0f));  // [10, 30)
  put(s, 2, media("inside", secs(0), secs(2), secs(12)));
  put(s, 2, media("starts_at_out", secs(0), secs(5), secs(20)));
  // The lock and the marker are set only to show that neither is carried into the new sequence.
  s.tracks[1].locked = true;
  s.markers.push_back(Marker{"m", secs(12), "M"});
  const Sequence n = make_short_from_range(s, TimeRange::create(secs(10), secs(10)), "short1", "Short 1",
                                           RenderTarget::create_default());
  EXPECT_EQ(n.id, "short1");
  EXPECT_EQ(n.name, "Short 1");
  ASSERT_EQ(n.tracks.size(), 6u);
  for (const Track& t : n.tracks) EXPECT_FALSE(t.locked);
  EXPECT_EQ(ids_on(n.tracks[0]), (std::vector<std::string>{"covers"}));
  EXPECT_EQ(ids_on(n.tracks[2]), (std::vector<std::string>{"inside"}));
  // The third lane had no clips, yet its tracks are still there: the lane layout is kept whole.
  EXPECT_TRUE(n.tracks[4].clips.empty());
  const Clip& covers = n.tracks[0].clips[0];
  EXPECT_EQ(covers.timeline_start, secs(0));
  EXPECT_EQ(covers.timeline_duration(), secs(10));
  EXPECT_EQ(covers.media()->src_in, secs(0));
  const Clip& inside = n.tracks[2].clips[0];
  EXPECT_EQ(inside.timeline_start, secs(2));
  EXPECT_EQ(inside.timeline_duration(), secs(2));
  EXPECT_TRUE(n.markers.empty());
}

TEST(ShortFromRange, HeadAdvancesTheSourceBySpeed) {
  Sequence s = lanes(1);
  put(s, 0, media("c", secs(0), secs(40), secs(0), 2.0f));  // [0, 20)
  const Sequence n =
      make_short_from_range(s, TimeRange::create(secs(5), secs(5)), "x", "X", RenderTarget::create_default());
  ASSERT_EQ(n.tracks[0].clips.size(), 1u);
  const Clip& c = n.tracks[0].clips[0];
  // Cutting 5 s of timeline from the head at speed 2 skips 10 s of source.
  EXPECT_EQ(c.media()->src_in, secs(10));
  EXPECT_EQ(c.timeline_start, secs(0));
  EXPECT_EQ(c.timeline_duration(), secs(5));
}

EditorState one_sequence_state() {
  Project p = Project::create();
  // Removes the sequence a new project starts with, so seq1 is at index 0 and the counts in the
  // tests start from one.
  p.sequences.clear();
  Sequence s = lanes(1);
  s.id = "seq1";
  put(s, 0, media("v", secs(0), secs(20), secs(0)));
  p.sequences.push_back(std::move(s));
  EditorState st(std::move(p));
  st.status_line = "before";
  return st;
}

TEST(ShortCommand, NeedsInBeforeOut) {
  EditorState st = one_sequence_state();
  create_short_from_in_out(st);
  EXPECT_EQ(st.status_line, "Set in and out points first (I / O)");
  // Equal points make an empty range, which is refused like missing ones and leaves no undo step.
  st.in_point = secs(5);
  st.out_point = secs(5);
  create_short_from_in_out(st);
  EXPECT_EQ(st.status_line, "Set in and out points first (I / O)");
  EXPECT_EQ(st.history.undo_depth(), 0u);
  EXPECT_EQ(st.project().sequences.size(), 1u);
}

TEST(ShortCommand, CreatesAReframedPortraitSequenceAsOneStep) {
  EditorState st = one_sequence_state();
  st.selection = {"v"};
  st.playhead = secs(7);
  st.in_point = secs(4);
  // The range is 8.25 - 4 = 4.25 s, which the status line shows with one decimal as 4.2.
  st.out_point = Time::create(165, 20);  // 8.25 s
  create_short_from_in_out(st);
  EXPECT_EQ(st.status_line, "Created Short 1 (4.2s, 1080x1920)");
  ASSERT_EQ(st.project().sequences.size(), 2u);
  EXPECT_EQ(st.active_sequence, 1u);
  const Sequence& n = st.sequence();
  EXPECT_EQ(n.id, "short1");
  EXPECT_EQ(n.name, "Short 1");
  EXPECT_EQ(n.target.resolution, (Resolution{1080, 1920}));
  EXPECT_EQ(n.target.fps, st.project().sequences[0].target.fps);
  EXPECT_TRUE(st.selection.empty());
  EXPECT_EQ(st.playhead, Time::ZERO);
  EXPECT_FALSE(st.in_point || st.out_point);
  EXPECT_TRUE(st.dirty);
  const Clip& c = n.tracks[0].clips[0];
  EXPECT_FALSE(c.crop.is_keyframed());
  // 0.31640625 is 0.5625 * 0.5625, the share of a 16:9 picture's width that a 9:16 frame takes at
  // full height. The scale below is its inverse, about 3.16, which makes the cropped strip fill
  // the frame.
  EXPECT_NEAR(c.crop.value_at(secs(0)).width, 0.31640625f, 1e-6f);
  EXPECT_NEAR(c.transform.value_at(secs(0)).scale[0], 3.16f, 0.01f);
  EXPECT_EQ(st.history.undo_depth(), 1u);
  // A single undo must remove the whole sequence, reframing included.
  ASSERT_TRUE(history_undo(st.history));
  EXPECT_EQ(st.project().sequences.size(), 1u);
}

TEST(ShortCommand, SequenceIdIsTheSmallestUnused) {
  EditorState st = one_sequence_state();
  st.history.current().sequences[0].id = "short1";
  st.in_point = secs(0);
  st.out_point = secs(1);
  create_short_from_in_out(st);
  EXPECT_EQ(st.sequence().id, "short2");
  // The first call cleared both points and made the new short active, so the points are set again
  // and the original sequence is reselected before the second cut.
  st.in_point = secs(0);
  st.out_point = secs(1);
  st.active_sequence = 0;
  create_short_from_in_out(st);
  EXPECT_EQ(st.sequence().id, "short3");
  EXPECT_EQ(st.status_line, "Created Short 3 (1.0s, 1080x1920)");
}

}  // namespace
}  // namespace quarn::core
