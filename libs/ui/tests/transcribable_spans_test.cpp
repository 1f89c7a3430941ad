// The Captions pane's source list: which tracks are heard, how much of each source
// they play, which sources qualify and in what order they are listed.
#include "quarn/ui/app/transcribable_spans.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "support/timeline_fixtures.hpp"

namespace quarn::ui {
namespace {
using fixtures::track;

using core::Time;

Time secs(std::int64_t n, std::uint32_t d = 1) { return Time::create(n, d); }

// The clip plays the source from 10 s to 10 s + length, so length is measured in the source and
// the time on the timeline is length divided by speed. Every clip starts at zero; they overlap,
// which doesn't matter to sums of durations.
core::Clip media(const char* id, const char* source, Time length, float speed = 1.0f, bool frozen = false) {
  core::Clip c = core::Clip::create(id, source, secs(10), secs(10) + length, Time::ZERO);
  c.media()->speed = speed;
  c.media()->freeze_frame = frozen;
  return c;
}

core::Sequence sequence(std::vector<core::Track> tracks) {
  core::Sequence s = core::Sequence::create("s", "S", core::RenderTarget::create_default());
  s.tracks = std::move(tracks);
  return s;
}

// The defaults describe a source that qualifies: timed, with audio, from a file. A test changes
// one of them to see the item left out. The duration of 600 s is far above any use, so the two
// can't be confused.
core::MediaItem item(const char* id, bool audio = true, core::MediaKind kind = core::MediaKind::Timed,
                     core::MediaOrigin origin = core::MediaOrigin::file()) {
  return core::MediaItem{.id = id,
                         .file_path = std::string("/m/") + id + ".wav",
                         .duration = secs(600),
                         .has_audio = audio,
                         .origin = std::move(origin),
                         .kind = kind};
}

core::MediaBin bin_of(std::vector<core::MediaItem> items) {
  core::MediaBin bin;
  for (auto& i : items) bin.insert(std::move(i));
  return bin;
}

// Shared by the tests that don't care about the kind of source; an id other than these three
// counts as not in the bin.
const core::MediaBin kBin = bin_of({item("a"), item("b"), item("c")});

// Passes no cache check and keeps the id and used time alone, in the order of the rows.
std::vector<std::pair<std::string, Time>> rows_of(const core::Sequence& s, const core::MediaBin& bin = kBin) {
  std::vector<std::pair<std::string, Time>> out;
  for (const auto& r : transcribable_spans(s, bin, nullptr)) out.emplace_back(r.id, r.used);
  return out;
}

using Rows = std::vector<std::pair<std::string, Time>>;

TEST(TranscribableSpans, OnlyAudibleAudioTracksCount) {
  using K = core::TrackKind;
  struct Case {
    const char* what;
    core::Sequence seq;
    Rows expected;
  };
  // The two flags after a track's clips are muted and solo. In the fourth case the soloed track is
  // silenced by its mute and the other by the solo, so no row is left. In the last, a solo on a
  // video track has no say over audio tracks.
  const Case cases[] = {
      {"a video track's sound is not the audio track's",
       sequence({track("v", K::Video, {media("v1", "a", secs(5))}), track("x", K::Audio, {media("x1", "b", secs(3))})}),
       {{"b", secs(3)}}},
      {"a muted track is not heard",
       sequence({track("x", K::Audio, {media("x1", "a", secs(5))}, true),
                 track("y", K::Audio, {media("y1", "b", secs(3))})}),
       {{"b", secs(3)}}},
      {"a solo leaves only the soloed tracks",
       sequence({track("x", K::Audio, {media("x1", "a", secs(5))}),
                 track("y", K::Audio, {media("y1", "b", secs(3))}, false, true),
                 track("z", K::Audio, {media("z1", "c", secs(2))}, false, true)}),
       {{"b", secs(3)}, {"c", secs(2)}}},
      {"a soloed track that is muted is still muted",
       sequence({track("x", K::Audio, {media("x1", "a", secs(5))}, true, true),
                 track("y", K::Audio, {media("y1", "b", secs(3))})}),
       {}},
      {"a soloed video track does not silence the audio tracks",
       sequence({track("v", K::Video, {media("v1", "a", secs(5))}, false, true),
                 track("y", K::Audio, {media("y1", "b", secs(3))})}),
       {{"b", secs(3)}}},
  };
  for (const Case& c : cases) EXPECT_EQ(rows_of(c.seq), c.expected) << c.what;
}

TEST(TranscribableSpans, UseIsTheSummedTimelineDurationOfClipsThatPlayTheSource) {
  using K = core::TrackKind;
  // Title and still have long durations, so counting either would stand out in the sums. The still
  // even refers to "a", which would add 40 s if clips were matched by id alone.
  core::Clip title = core::Clip::generated("t1", core::TitleContent{core::Title{}, secs(50)}, Time::ZERO);
  core::Clip still =
      core::Clip::generated("s1", core::StillContent{core::StillRef{"a", core::Anchor::Center}, secs(40)}, Time::ZERO);
  const auto seq = sequence({
      track("x", K::Audio,
            {media("x1", "a", secs(4)), media("x2", "a", secs(4), 2.0f), title, still,
             media("x3", "b", secs(30), 1.0f, true)}),
      track("y", K::Audio, {media("y1", "a", secs(1), std::nanf("")), media("y2", "b", secs(1, 2))}),
  });
  // a: 4 + 4 at double speed + 1 at a speed taken as 1; b's freeze frame plays no sound.
  EXPECT_EQ(rows_of(seq), (Rows{{"a", secs(7)}, {"b", secs(1, 2)}}));
  // Here the order in which the sources are met is also longest first, so both lists read the
  // same.
  EXPECT_EQ(audible_source_use(seq), (Rows{{"a", secs(7)}, {"b", secs(1, 2)}})) << "first-seen order";
}

TEST(TranscribableSpans, OnlyTimedFileSourcesWithAudioAreListed) {
  // Each item that must drop out differs from the default in one way: no audio, a still, or a
  // built-in origin. The id "gone", used by a clip below, has no item at all.
  const auto bin =
      bin_of({item("a"), item("mute", false), item("pic", true, core::MediaKind::Still),
              item("asset", true, core::MediaKind::Timed, core::MediaOrigin::builtin("whoosh")), item("b")});
  std::vector<core::Clip> clips;
  for (const char* id : {"a", "mute", "pic", "asset", "gone", "b"}) clips.push_back(media(id, id, secs(1)));
  const auto seq = sequence({track("x", core::TrackKind::Audio, clips)});
  std::vector<std::string> asked;
  // Records each id it is asked about, which shows that sources are filtered before the cache is
  // consulted.
  const auto rows = transcribable_spans(seq, bin, [&](const std::string& id) {
    asked.push_back(id);
    return id == "b";
  });
  // Fatal, since the checks below index both rows. The two uses are equal at 1 s, so the ids
  // decide the order.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(asked, (std::vector<std::string>{"a", "b"})) << "the cache is asked only about listed sources";
  EXPECT_EQ(rows[0].id, "a");
  EXPECT_FALSE(rows[0].transcribed);
  EXPECT_EQ(rows[1].id, "b");
  EXPECT_TRUE(rows[1].transcribed);
  EXPECT_EQ(rows[1].duration, secs(600)) << "the item's own duration";
}

TEST(TranscribableSpans, LongestUseFirstThenIdInByteOrder) {
  // The accented id starts with byte 0xC3. It sorts last because std::string compares chars as
  // unsigned; as signed values it would come before the ASCII letters.
  const auto bin = bin_of({item("a"), item("B"), item("c"), item("\xc3\xa9")});
  // The 4/2 s of "B" has to tie with the 2 s of the others, so uses are compared by value and not
  // by how the fraction was written.
  const auto seq = sequence({track("x", core::TrackKind::Audio,
                                   {media("x1", "a", secs(2)), media("x2", "\xc3\xa9", secs(2)),
                                    media("x3", "c", secs(9)), media("x4", "B", secs(4, 2))})});
  // B, a and the accented id use 2 s each: upper case sorts before lower case, and a
  // two-byte letter after both.
  EXPECT_EQ(rows_of(seq, bin), (Rows{{"c", secs(9)}, {"B", secs(2)}, {"a", secs(2)}, {"\xc3\xa9", secs(2)}}));
}

// Covers a sequence without tracks and an audio track without clips; both give an empty list.
TEST(TranscribableSpans, NothingAudibleGivesNoRows) {
  EXPECT_TRUE(rows_of(sequence({})).empty());
  EXPECT_TRUE(rows_of(sequence({track("x", core::TrackKind::Audio, {})})).empty());
}

}  // namespace
}  // namespace quarn::ui
