#include <gtest/gtest.h>

#include <random>

#include "support/edit_fixture.hpp"

namespace quarn::core {
namespace {

using fixtures::lanes;
using fixtures::media;
using fixtures::put;
using fixtures::secs;
using fixtures::title;

Project named(std::string name) {
  Project p = Project::create();
  p.name = std::move(name);
  return p;
}

TEST(UndoHistory, CommitUndoRedoAndRevision) {
  UndoHistory h = UndoHistory::create(named("0"));
  EXPECT_FALSE(history_undo(h));
  EXPECT_FALSE(history_redo(h));
  EXPECT_EQ(h.revision(), 0u);
  EXPECT_EQ(h.current().name, "0");

  history_commit(h, named("1"));
  history_commit(h, named("2"));
  EXPECT_TRUE(history_undo(h));
  EXPECT_TRUE(history_undo(h));
  EXPECT_TRUE(history_redo(h));
  EXPECT_EQ(h.current().name, "1");
  EXPECT_EQ(h.undo_depth(), 1u);
  EXPECT_EQ(h.redo_depth(), 1u);
  EXPECT_EQ(h.revision(), 5u);

  history_commit(h, named("3"));
  EXPECT_FALSE(h.can_redo());
  EXPECT_FALSE(history_redo(h));
  EXPECT_EQ(h.current().name, "3");
  EXPECT_EQ(h.revision(), 6u);

  h.note_in_place_change();
  EXPECT_EQ(h.revision(), 7u);
  EXPECT_EQ(h.undo_depth(), 2u);
}

TEST(UndoHistory, KeepsTheNewestHundred) {
  UndoHistory h = UndoHistory::create(named("0"));
  for (int i = 1; i <= 101; ++i) history_commit(h, named(std::to_string(i)));
  EXPECT_EQ(h.undo_depth(), 100u);
  EXPECT_EQ(h.max_depth(), 100u);
  while (history_undo(h)) {
  }
  EXPECT_EQ(h.current().name, "1") << "the first document is gone";
  EXPECT_EQ(h.redo_depth(), 100u);
  while (history_redo(h)) {
  }
  EXPECT_EQ(h.current().name, "101");
  EXPECT_EQ(h.undo_depth(), 100u);
}

TEST(UndoHistory, VersionsShareTheTracksAnEditDidNotWrite) {
  Project first = Project::create();
  Sequence& s = first.sequences[0];
  append_lane(s);
  append_lane(s);
  put(s, 0, media("v", secs(0), secs(4), secs(0)));
  put(s, 2, media("w", secs(0), secs(4), secs(0)));
  UndoHistory h = UndoHistory::create(first);
  Project next = h.current();
  EXPECT_EQ(split_at(next.sequences[0], secs(6)), 0u);
  lift_clip(next.sequences[0].tracks[2], "w");
  history_commit(h, std::move(next));
  ASSERT_TRUE(history_undo(h));
  const Project before = h.current();  // a copy: it shares the lists it holds
  ASSERT_TRUE(history_redo(h));
  EXPECT_TRUE(h.current().sequences[0].tracks[0].clips.shares_with(before.sequences[0].tracks[0].clips));
  EXPECT_EQ(before.sequences[0].tracks[2].clips.size(), 1u);
  EXPECT_TRUE(h.current().sequences[0].tracks[2].clips.empty());
}

// Two lanes with a linked pair, a speed-changed clip with keyframes, a title, a
// locked track's clip and markers.
Project start_document() {
  Project p = Project::create();
  p.media_bin = fixtures::bin_with("m1", secs(60));
  Sequence& s = p.sequences[0];
  append_lane(s);
  append_lane(s);
  Clip v = media("v", secs(0), secs(6), secs(1));
  Clip a = media("a", secs(0), secs(6), secs(1));
  v.link_id = a.link_id = s.next_id_with("l");
  v.gain = Animatable<float>::keyframed({{secs(0), 1.0f}, {secs(3), 0.25f, Interpolation::EaseInOut}, {secs(6), 1.0f}});
  put(s, 0, v);
  put(s, 1, a);
  Clip fast = media("fast", secs(2), secs(10), secs(8), 2.0f);
  fast.transform = Animatable<Transform>::keyframed({{secs(1), Transform::identity()}, {secs(3), Transform{{1, 1}}}});
  Effect blur = *new_effect_instance("blur", "fx1");
  blur.time_range = TimeRange::create(secs(1), secs(2));
  fast.effects.push_back(blur);
  put(s, 0, fast);
  put(s, 2, title("t", secs(3), secs(4)));
  put(s, 3, media("locked", secs(0), secs(5), secs(2)));
  s.tracks[3].locked = true;
  s.markers.push_back(Marker{"mk", secs(4), "m"});
  return p;
}

// One random edit on a copy of the document; the history gets it either way.
Project random_edit(const Project& current, std::mt19937& rng) {
  Project p = current;
  Sequence& s = p.sequences[0];
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  auto some_time = [&] { return Time::create(pick(81), 4); };
  const std::vector<std::string> ids = all_clip_ids(s);
  auto some_id = [&]() -> std::string { return ids.empty() ? "none" : ids[static_cast<std::size_t>(pick(static_cast<int>(ids.size())))]; };
  auto some_ids = [&] {
    std::vector<std::string> out;
    for (int n = pick(3) + 1; n > 0; --n) out.push_back(some_id());
    return out;
  };
  auto some_track = [&] { return static_cast<std::size_t>(pick(static_cast<int>(s.tracks.size()) + 2)); };
  switch (pick(20)) {
    case 0: split_at(s, some_time()); break;
    case 1: if (!s.tracks.empty()) lift_clip(s.tracks[some_track() % s.tracks.size()], some_id()); break;
    case 2: if (!s.tracks.empty()) ripple_delete_clip(s.tracks[some_track() % s.tracks.size()], some_id()); break;
    case 3: ripple_delete_range(s, TimeRange{some_time(), Time::create(pick(12), 4)}); break;
    case 4: {
      const std::vector<TimeRange> r{{some_time(), Time::create(pick(12), 4)}, {some_time(), Time::create(pick(12), 4)}};
      ripple_delete_ranges(s, r);
      break;
    }
    case 5: trim_clip_start(s, p.media_bin, some_id(), some_time(), pick(2) == 0); break;
    case 6: trim_clip_end(s, p.media_bin, some_id(), some_time(), pick(2) == 0); break;
    case 7: move_clips(s, some_id(), some_ids(), some_track(), some_time(), pick(2) == 0); break;
    case 8: paste_clips(s, copy_clips_by_id(s, some_ids()), some_time()); break;
    case 9: duplicate_clips(s, some_ids()); break;
    case 10: link_clips(s, some_ids()); break;
    case 11: unlink_clips(s, some_ids()); break;
    case 12: apply_crop_to_selected_clips(p, 0, some_ids(), some_time(), Rect{0.1f * pick(5), 0.0f, 0.5f, 0.9f}); break;
    case 13: apply_speed_to_selected_clips(p, 0, some_ids(), 0.5f * static_cast<float>(pick(6))); break;
    case 14: apply_gain_to_selected_audio_clips(p, 0, some_ids(), pick(2) == 0, 0.5f); break;
    case 15: toggle_keyframe_on_selected_clips(p, 0, some_ids(), some_time(),
                                               static_cast<KeyframeProperty>(pick(3)), pick(2) == 0); break;
    case 16: nudge_selected_clips_position(p, 0, some_ids(), some_time(), {0.125f, -0.25f}); break;
    case 17: insert_lane(s, static_cast<std::size_t>(pick(3))); break;
    case 18: remove_lane(s, static_cast<std::size_t>(pick(3))); remove_empty_lanes(s); break;
    default:
      if (!s.tracks.empty()) s.tracks[some_track() % s.tracks.size()].locked ^= true;
      break;
  }
  return p;
}

TEST(UndoHistory, RandomEditsUndoToTheFirstDocumentAndRedoToTheLast) {
  std::size_t edits = 0;
  std::size_t changed = 0;
  for (unsigned seed = 1; seed <= 300; ++seed) {
    std::mt19937 rng(seed);
    UndoHistory h = UndoHistory::create(start_document());
    // The text of every version as it was made: an edit that wrote through a list
    // still shared with a snapshot would change the snapshot and show here.
    std::vector<std::string> texts{h.current().to_json()};
    std::vector<Project> versions{h.current()};
    const int steps = 1 + static_cast<int>(rng() % 40);
    for (int i = 0; i < steps; ++i) {
      Project next = random_edit(h.current(), rng);
      ++edits;
      if (!(next == h.current())) ++changed;
      texts.push_back(next.to_json());
      versions.push_back(next);
      history_commit(h, std::move(next));
    }
    for (int i = steps; i > 0; --i) {
      ASSERT_TRUE(history_undo(h));
      ASSERT_EQ(h.current(), versions[static_cast<std::size_t>(i - 1)]) << "seed " << seed << " undo " << i;
      ASSERT_EQ(h.current().to_json(), texts[static_cast<std::size_t>(i - 1)]) << "seed " << seed;
    }
    EXPECT_FALSE(history_undo(h));
    for (int i = 1; i <= steps; ++i) {
      ASSERT_TRUE(history_redo(h));
      ASSERT_EQ(h.current().to_json(), texts[static_cast<std::size_t>(i)]) << "seed " << seed << " redo " << i;
    }
    EXPECT_FALSE(history_redo(h));
    EXPECT_EQ(h.revision(), static_cast<std::uint64_t>(3 * steps));
  }
  // The walk is only worth something when most of its edits do change the document.
  EXPECT_GT(changed * 2, edits) << changed << " of " << edits;
}

}  // namespace
}  // namespace quarn::core
