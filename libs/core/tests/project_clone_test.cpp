/*
 * Checks that cloning a project reaches down to clip lists and keyframes, which can otherwise be
 * shared between copies. One test compares the storage of original and clone; the other edits the
 * clone and looks for the change in the original.
 */
#include <utility>

#include <gtest/gtest.h>

#include "quarn/core/document/project.hpp"
#include "support/edit_fixture.hpp"

namespace quarn::core {
namespace {

using fixtures::secs;

Project keyed_project() {
  Project p = Project::create();
  Track track;
  track.id = "t1";
  Clip c = Clip::create("c1", "src", secs(0), secs(8), secs(0));
  // Gain and transform both need keyframes, because a constant value has no list to compare or
  // edit.
  c.gain = Animatable<float>::keyframed({{secs(0), 1.0f}, {secs(4), 0.5f}});
  c.transform = Animatable<Transform>::keyframed({{secs(2), Transform::identity()}});
  track.clips = CowVec<Clip>({c});
  p.sequences.front().tracks.push_back(std::move(track));
  return p;
}

TEST(ProjectClone, SharesNoListWithTheOriginal) {
  const Project original = keyed_project();
  const Project copy = original.clone();
  EXPECT_EQ(copy, original);
  const Track& a = original.sequences.front().tracks.front();
  const Track& b = copy.sequences.front().tracks.front();
  EXPECT_FALSE(a.clips.shares_with(b.clips));
  // These compare the pointers, not the keyframes behind them, whose equality is already
  // established above.
  EXPECT_NE(a.clips.front().gain.keyframes(), b.clips.front().gain.keyframes());
  EXPECT_NE(a.clips.front().transform.keyframes(), b.clips.front().transform.keyframes());
}

// Each edit reaches a different shared part of the document.
TEST(ProjectClone, EditingOneCopyLeavesTheOtherUnchanged) {
  struct Case {
    const char* what;
    void (*edit)(Project&);
  };
  const Case cases[] = {
      {"clip list", [](Project& p) { p.sequences.front().tracks.front().clips.mut().front().id = "changed"; }},
      {"gain keyframes",
       [](Project& p) { (*p.sequences.front().tracks.front().clips.mut().front().gain.keyframes())[0].value = 0.1f; }},
      {"transform keyframes",
       [](Project& p) {
         (*p.sequences.front().tracks.front().clips.mut().front().transform.keyframes())[0].value.scale = {2.0f, 2.0f};
       }},
      {"name", [](Project& p) { p.name = "Other"; }},
  };
  for (const Case& c : cases) {
    const Project original = keyed_project();
    // Built afresh instead of copied from original; a copy might share storage with it and change
    // along, hiding the very leak looked for.
    const Project before = keyed_project();
    Project copy = original.clone();
    c.edit(copy);
    // Shows that the edit took effect; an edit that did nothing would pass the next check.
    EXPECT_NE(copy, original) << c.what;
    EXPECT_EQ(original, before) << c.what << ": the edit reached the original";
  }
}

}  // namespace
}  // namespace quarn::core
