/*
 * Exercises the undo history, which holds whole Project versions and steps between them through
 * history_commit, history_undo and history_redo. The tests follow the revision counter, the limit
 * on depth, and the sharing of clip lists between versions. A random walk then compares each
 * version reached by undo and redo with a copy and a text taken when it was made.
 */
#include <random>

#include <gtest/gtest.h>

#include "support/edit_fixture.hpp"
#include "support/random_edits.hpp"

namespace quarn::core {
namespace {

using fixtures::lanes;
using fixtures::media;
using fixtures::put;
using fixtures::random_edit;
using fixtures::secs;
using fixtures::start_document;
using fixtures::title;

// The name serves as a label, so a test can tell from it which version is current.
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
  // Two histories at the same revision still differ by their ids; a move keeps the id.
  const std::uint64_t id = h.id();
  EXPECT_NE(UndoHistory::create(named("0")).id(), id);
  UndoHistory moved = std::move(h);
  EXPECT_EQ(moved.id(), id);
  h = std::move(moved);

  // Two commits, two undos and one redo each add one to the revision, which gives 5. Version "1"
  // is then current, with "0" to undo and "2" to redo.
  history_commit(h, named("1"));
  history_commit(h, named("2"));
  EXPECT_TRUE(history_undo(h));
  EXPECT_TRUE(history_undo(h));
  EXPECT_TRUE(history_redo(h));
  EXPECT_EQ(h.current().name, "1");
  EXPECT_EQ(h.undo_depth(), 1u);
  EXPECT_EQ(h.redo_depth(), 1u);
  EXPECT_EQ(h.revision(), 5u);

  // A commit after an undo drops the redo side, so "2" can no longer be reached. The refused redo
  // leaves the revision alone: 5 plus this commit is 6.
  history_commit(h, named("3"));
  EXPECT_FALSE(h.can_redo());
  EXPECT_FALSE(history_redo(h));
  EXPECT_EQ(h.current().name, "3");
  EXPECT_EQ(h.revision(), 6u);

  // An in-place change moves the revision on but adds no undo step; the depth of 2 is still "0"
  // and "1".
  h.note_in_place_change();
  EXPECT_EQ(h.revision(), 7u);
  EXPECT_EQ(h.undo_depth(), 2u);
}

TEST(UndoHistory, KeepsTheNewestHundred) {
  UndoHistory h = UndoHistory::create(named("0"));
  // With "0" this makes 102 versions, but only the current one and 100 undo steps stay, so "0"
  // falls out and "1" becomes the oldest.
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
  // The split finds no clip at six seconds and returns 0. Such an edit must not give track 0 a
  // list of its own, or the sharing check below fails.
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
    // At most 40 steps, well under the limit of 100, so no version drops out and the undo loop can
    // reach the first one.
    const int steps = 1 + static_cast<int>(rng() % 40);
    for (int i = 0; i < steps; ++i) {
      Project next = random_edit(h.current(), rng);
      ++edits;
      // An edit that changed nothing is still committed, which keeps the number of undo steps
      // equal to the number of edits.
      if (!(next == h.current())) ++changed;
      texts.push_back(next.to_json());
      versions.push_back(next);
      history_commit(h, std::move(next));
    }
    // Undoing step i leads to version i - 1; with three steps the first undo is compared with
    // versions[2].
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
    // Each commit, undo and redo counts once, so 40 steps end at 120. The refused undo and redo at
    // the two ends add nothing.
    EXPECT_EQ(h.revision(), static_cast<std::uint64_t>(3 * steps));
  }
  // The walk is only worth something when most of its edits do change the document.
  EXPECT_GT(changed * 2, edits) << changed << " of " << edits;
}

}  // namespace
}  // namespace quarn::core
