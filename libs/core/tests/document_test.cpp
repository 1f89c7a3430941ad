// The document's own operations: constructors, ids, media bin, file locations.
#include <limits>

#include <gtest/gtest.h>

#include "quarn/core/document/project.hpp"
#include "quarn/core/value/contract.hpp"

using namespace quarn::core;

TEST(Document, NewProjectAndSequenceDefaults) {
  const Project p = Project::create();
  EXPECT_EQ(p.schema_version, 1u);
  EXPECT_EQ(p.name, "Untitled");
  ASSERT_EQ(p.sequences.size(), 1u);
  const Sequence& s = p.sequences[0];
  EXPECT_EQ(s.id, "seq1");
  EXPECT_EQ(s.name, "Sequence 1");
  EXPECT_EQ(s.target.resolution, (Resolution{1920, 1080}));
  EXPECT_EQ(s.target.fps, (FrameRate{60, 1}));
  EXPECT_EQ(s.target.loudness_lufs, -14.0f);
  EXPECT_TRUE(s.target.normalize_loudness);
  EXPECT_EQ(s.target.safe_areas.action_safe, 0.93f);
  EXPECT_EQ(s.target.safe_areas.title_safe, 0.9f);
  ASSERT_EQ(s.master_effects.size(), 1u);
  EXPECT_EQ(s.master_effects[0].kind, "limiter");
  EXPECT_EQ(s.master_effects[0].id, "master-limiter");
  // The sequence and its limiter have fixed ids that do not draw on the counter, so the first id
  // handed out ends in 1.
  EXPECT_EQ(s.next_id, 0u);
  EXPECT_FALSE(s.captions.enabled);
  EXPECT_FALSE(p.settings.author);
  EXPECT_EQ(p.settings.export_target, ExportTarget::create_default());
}

TEST(Document, NewClipDefaults) {
  // Equal in and out points are accepted: the span may be empty, but not reversed.
  const Clip c = Clip::create("v-1", "m1", Time::create(1, 3), Time::create(1, 3), Time::create(0, 1));
  ASSERT_NE(c.media(), nullptr);
  EXPECT_EQ(c.media()->speed, 1.0f);
  EXPECT_TRUE(c.media()->preserve_pitch);
  EXPECT_FALSE(c.media()->freeze_frame);
  // 5 ms reduced, not 5/1000.
  EXPECT_EQ(c.fade_in, Time::create(1, 200));
  // Looks at the stored denominator as well, so the reduced form is checked and not just the
  // value.
  EXPECT_EQ(c.fade_in.den, 200u);
  EXPECT_EQ(c.fade_out, Time::create(1, 200));
  EXPECT_EQ(*c.gain.constant_value(), 1.0f);
  EXPECT_EQ(*c.crop.constant_value(), (Rect{0, 0, 1, 1}));
  EXPECT_EQ(*c.transform.constant_value(), Transform::identity());
  EXPECT_FALSE(c.link_id);
  // The span check is exact: 333/1000 s is before 1/3 s.
  try {
    (void)Clip::create("x", "m", Time::create(1, 3), Time::create(333, 1000), Time::ZERO);
    // Reached just when no exception was thrown. Rounded to milliseconds, 1/3 would equal 333/1000
    // and the reversed span would pass.
    ADD_FAILURE() << "accepted a reversed span";
  } catch (const ContractViolation& e) {
    EXPECT_STREQ(e.what(), "src_out must be >= src_in");
  }
}

TEST(Document, IdsComeFromOneCounter) {
  Sequence s = Sequence::create("seq1", "S", RenderTarget::create_default());
  // The prefix plays no part in the count: t takes 1 and l then takes 2.
  EXPECT_EQ(s.next_id_with("t"), "t1");
  EXPECT_EQ(s.next_id_with("l"), "l2");
  struct Case {
    const char* base;
    const char* expected;
  };
  // The cases share the counter, which stands at 2, so their order is part of the expected values.
  // A number after the last dash is replaced, with or without a plus sign: v-12 becomes v-3.
  // Otherwise the base is kept whole and the new number is appended, as for img-still. The same
  // goes for -5, which has nothing before its dash.
  const Case cases[] = {
      {"v-12", "v-3"},  {"img-still", "img-still-4"},
      {"a-b", "a-b-5"}, {"a-+7", "a-6"},
      {"-5", "-5-7"},   {"x-99999999999999999999", "x-99999999999999999999-8"},  // does not fit 64 bits: kept
  };
  for (const Case& c : cases) EXPECT_EQ(s.fresh_clip_id(c.base), c.expected) << c.base;
}

TEST(Document, ReseedRaisesAboveEveryIdInUseAndNeverWraps) {
  Sequence s = Sequence::create("seq1", "S", RenderTarget::create_default());
  Track v = Track::create("t7", TrackKind::Video);
  Clip a = Clip::create("v-12", "m", Time::ZERO, Time::create(1, 1), Time::ZERO);
  a.link_id = "l30";
  // The plus sign is read as part of the number, so this id counts as 40.
  Clip b = Clip::create("clip-+40", "m", Time::ZERO, Time::create(1, 1), Time::ZERO);
  Clip huge = Clip::create("v-9223372036854775808", "m", Time::ZERO, Time::create(1, 1), Time::ZERO);
  Clip odd = Clip::create("v-abc", "m", Time::ZERO, Time::create(1, 1), Time::ZERO);
  v.clips = CowVec<Clip>({a, b, huge, odd});
  s.tracks.push_back(v);
  s.next_id = 3;
  // Track, clip and link ids are all scanned. They offer 7, 12, 30 and 40, v-abc offers nothing,
  // and the largest wins over the current 3.
  s.reseed_next_id();
  // 2^63 and above are ignored so that the counter always has room.
  EXPECT_EQ(s.next_id, 40u);
  s.next_id = 50;
  s.reseed_next_id();
  EXPECT_EQ(s.next_id, 50u) << "never lowered";

  s.next_id = std::numeric_limits<std::uint64_t>::max();
  const std::string first = s.next_id_with("t");
  const std::string second = s.next_id_with("t");
  EXPECT_EQ(s.next_id, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(first, second) << "the counter saturates rather than wrapping to small numbers";
}

TEST(Document, MediaBinInsertReplaces) {
  MediaBin bin = MediaBin::create();
  MediaItem a;
  a.id = "m1";
  a.file_path = "old.mp4";
  bin.insert(a);
  a.file_path = "new.mp4";
  // The id is the key: a second item with m1 takes the place of the first, so the bin still holds
  // one.
  bin.insert(a);
  ASSERT_EQ(bin.items.size(), 1u);
  EXPECT_EQ(bin.get("m1")->file_path, "new.mp4");
  // An unknown id gives a null pointer, so callers have to test the result before using it.
  EXPECT_EQ(bin.get("nope"), nullptr);
}

TEST(Document, ResolvePathNeverNamesAPathHoldingNul) {
  using P = std::filesystem::path;
  MediaItem m;
  // The explicit length keeps the NUL inside the string; built from the bare literal, it would end
  // after /tmp/x. System calls that take C strings stop at the same point and would open a
  // different file from the one named.
  m.file_path = std::string("/tmp/x\0/evil.mp4", 17);
  m.absolute_path = "/proj/a.mp4";
  EXPECT_EQ(m.resolve_path(P("/proj")), std::vector<P>{P("/proj/a.mp4")});
  m.file_path = "a.mp4";
  m.absolute_path = std::string("/tmp/x\0", 7);
  EXPECT_EQ(m.resolve_path(P("/proj")), std::vector<P>{P("/proj/a.mp4")});
  // Now both locations hold a NUL, and the list comes back empty rather than with a shortened
  // path.
  m.file_path = std::string("b\0", 2);
  EXPECT_TRUE(m.resolve_path(P("/proj")).empty());
}

TEST(Document, ResolvePathCandidates) {
  using P = std::filesystem::path;
  MediaItem m;
  m.id = "m1";
  m.file_path = "media/a.mp4";
  m.absolute_path = "/proj/media/a.mp4";
  // The joined relative path names the same file as absolute_path: one candidate.
  EXPECT_EQ(m.resolve_path(P("/proj")), std::vector<P>{P("/proj/media/a.mp4")});
  // After the project has moved, the two locations differ. The one relative to the project folder
  // comes first, so a copy that moved along is preferred to the old place.
  EXPECT_EQ(m.resolve_path(P("/moved")), (std::vector<P>{P("/moved/media/a.mp4"), P("/proj/media/a.mp4")}));
  m.file_path = "../shared/./b.mp4";
  // Dots are resolved in the text of the path: the parent step removes proj and the single dot
  // disappears.
  EXPECT_EQ(m.resolve_path(P("/home/ada/proj")).front(), P("/home/ada/shared/b.mp4"));
  // Without a project folder a relative path has nothing to start from, so the absolute one is all
  // that remains. Once that is cleared too, no candidate is left.
  EXPECT_EQ(m.resolve_path(std::nullopt), std::vector<P>{P("/proj/media/a.mp4")});
  m.absolute_path.reset();
  EXPECT_TRUE(m.resolve_path(std::nullopt).empty());
  m.file_path = "/abs/c.mp4";
  EXPECT_EQ(m.resolve_path(std::nullopt), std::vector<P>{P("/abs/c.mp4")});
  m.origin = MediaOrigin::builtin("whoosh");
  // Built-in media has no file to look for, so even the absolute file_path set above is ignored.
  EXPECT_TRUE(m.resolve_path(P("/proj")).empty());
}

TEST(Document, TitleFromOverlayKeepsTheTextFields) {
  TextOverlay o;
  o.id = "ov";
  // The overlay is an image yet also carries text and a font, which shows that the conversion
  // copies the text fields whatever the kind.
  o.kind = OverlayKind::image("/a.png");
  o.text = "T";
  o.font_size = 20.0f;
  o.font_path = "/f.ttf";
  const Title t = Title::from_overlay(o);
  EXPECT_EQ(t.text, "T");
  EXPECT_EQ(t.font_size, 20.0f);
  EXPECT_EQ(t.kind, OverlayKind::image("/a.png"));
  EXPECT_EQ(t.font_path, std::optional<std::string>("/f.ttf"));
}

TEST(Document, CopiesShareClipListsUntilWritten) {
  Project p = Project::create();
  Track t = Track::create("t1", TrackKind::Video);
  t.clips = CowVec<Clip>({Clip::create("v-1", "m", Time::ZERO, Time::create(1, 1), Time::ZERO)});
  Track u = Track::create("t2", TrackKind::Audio);
  u.clips = CowVec<Clip>({Clip::create("a-2", "m", Time::ZERO, Time::create(1, 1), Time::ZERO)});
  p.sequences[0].tracks = {t, u};
  // The snapshot has to be taken once the tracks are in place, since copying is what makes both
  // projects share the clip lists.
  const Project snapshot = p;
  EXPECT_TRUE(snapshot.sequences[0].tracks[0].clips.shares_with(p.sequences[0].tracks[0].clips));
  // Calling mut() on a shared list gives this project its own copy before the write. The other
  // track is never written, so its list stays shared.
  p.sequences[0].tracks[0].clips.mut()[0].timeline_start = Time::create(2, 1);
  EXPECT_EQ(snapshot.sequences[0].tracks[0].clips[0].timeline_start, Time::ZERO) << "the snapshot is unchanged";
  EXPECT_FALSE(snapshot.sequences[0].tracks[0].clips.shares_with(p.sequences[0].tracks[0].clips));
  EXPECT_TRUE(snapshot.sequences[0].tracks[1].clips.shares_with(p.sequences[0].tracks[1].clips))
      << "an untouched track stays shared";
  EXPECT_NE(snapshot, p);
}
